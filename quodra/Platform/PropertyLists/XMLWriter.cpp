/*
 * Writes a value as indented XML text, walking it recursively and adding a line at a time to one
 * buffer. Nothing is refused here: a kind without a case of its own is taken for a collection, so
 * the caller must pass only kinds that the format holds, and dates within its years.
 */
#include <charconv>

#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/PropertyLists/XMLDate.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// XML 1.0 has no way to write the other control characters, not even as a numeric reference.
bool isXMLCharacter(char32_t c) { return c == '\t' || c == '\n' || (c >= ' ' && c != 0xFFFE && c != 0xFFFF); }

std::string escaped(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    // Taking a code point also shortens the text, which is what ends the loop.
    switch (const char32_t c = takeCodePoint(text)) {
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '&': result += "&amp;"; break;
      case '\r': result += "&#13;"; break;  // A bare one would be read as a line feed.
      default:
        if (isXMLCharacter(c)) {
          appendCodePoint(result, c);
        } else {
          // Character 7 becomes an instruction with the argument 7, which the XML reader turns
          // back into the character.
          result.append("<?").append(kCharacterInstruction).append(" ").append(std::to_string(c)).append("?>");
        }
    }
  }
  return result;
}

// The shortest text that reads back as the same number.
std::string realText(double number) {
  // The longest shortest form of a double has 24 characters, so the conversion cannot run out of
  // room.
  char text[32];
  return {text, std::to_chars(text, std::end(text), number).ptr};
}

class Writer {
 public:
  std::string document(const Value& root) && {
    _text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    write(root);
    return std::move(_text) + "</plist>\n";
  }

 private:
  void write(const Value& value) {
    switch (value.kind()) {
      case Value::Kind::Boolean: return line(value.isTrue() ? "<true/>" : "<false/>");
      case Value::Kind::Signed: return element("integer", std::to_string(*value.integer()));
      case Value::Kind::Unsigned: return element("integer", std::to_string(*value.unsignedInteger()));
      case Value::Kind::Real: return element("real", realText(*value.real()));
      case Value::Kind::String: return element("string", escaped(*value.string()));
      case Value::Kind::Data: return element("data", base64Encoded(*value.data()));
      case Value::Kind::Date: return element("date", formatXMLDate(*value.date()));
      default: return collection(value);
    }
  }

  void collection(const Value& value) {
    line(value.array() ? "<array>" : "<dict>");
    ++_depth;
    for (const Value& member : value.elements()) write(member);
    for (const auto& [key, entry] : value.entries()) {
      // The key goes directly before its value, the order by which the reader pairs them.
      element("key", escaped(key));
      write(entry);
    }
    --_depth;
    line(value.array() ? "</array>" : "</dict>");
  }

  void element(const std::string& name, const std::string& content) {
    // Content shares a line with its tags, because added white space would become part of a
    // string.
    line('<' + name + '>' + content + "</" + name + '>');
  }
  void line(std::string_view content) { _text.append(_depth, '\t').append(content) += '\n'; }

  std::string _text;
  size_t _depth = 0;
};

}  // namespace

Bytes writeXMLPropertyList(const Value& root) { return copyBytes(asBytes(Writer().document(root))); }

}  // namespace quodra
