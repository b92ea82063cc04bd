/*
 * Turns XML into a value by feeding the whole input to Expat once and handling its events. A start
 * tag either opens a collection on a stack or marks a scalar whose text is then gathered; the end
 * tag makes the value and hands it to the collection below, or makes it the root. The first
 * refusal is stored and stops the parser, and from then on element and text events are ignored.
 * Expat itself checks that tags match, so the handlers check only what may stand where.
 */
#include <expat.h>

#include <charconv>
#include <climits>

#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/PropertyLists/XMLDate.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

enum class Element { Key, String, Dictionary, Array, True, False, Integer, Real, Date, Data, Document };

constexpr std::pair<std::string_view, Element> kElements[] = {
    {"key", Element::Key},   {"string", Element::String}, {"dict", Element::Dictionary}, {"array", Element::Array},
    {"true", Element::True}, {"false", Element::False},   {"integer", Element::Integer}, {"real", Element::Real},
    {"date", Element::Date}, {"data", Element::Data},     {"plist", Element::Document},
};

std::optional<Element> elementNamed(std::string_view name) {
  for (const auto& [elementName, element] : kElements) {
    if (elementName == name) return element;
  }
  return std::nullopt;
}

// Nothing unless the whole text is the number.
template <class Number, class... Base>
std::optional<Number> parseNumber(std::string_view text, Base... base) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base...);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// std::from_chars takes a minus sign but no plus sign.
std::string_view withoutPlusSign(std::string_view text) { return text.substr(text.starts_with('+') ? 1 : 0); }

Value parseInteger(std::string_view text) {
  // Only negative numbers are read as signed; the rest go through uint64_t, so that values up to
  // 18446744073709551615 fit.
  if (text.starts_with('-')) return parseNumber<int64_t>(text);
  const auto number = startsWithIgnoringASCIICase(text, "0x") ? parseNumber<uint64_t>(text.substr(2), 16)
                                                              : parseNumber<uint64_t>(withoutPlusSign(text));
  // What fits is stored as signed, so 5 is signed while 9223372036854775808 stays unsigned.
  return number && *number <= INT64_MAX ? Value(static_cast<int64_t>(*number)) : Value(number);
}

// Absent for text that does not suit the element.
Value parseScalar(Element element, std::string_view text) {
  // White space belongs to a string, whereas around the other scalars it is only layout.
  if (element == Element::String) return text;
  text = trimmed(text);
  switch (element) {
    case Element::Integer: return parseInteger(text);
    case Element::Real: return parseNumber<double>(withoutPlusSign(text));
    case Element::Date: return parseXMLDate(text);
    case Element::Data: return base64Decoded(text);
    // Only the two booleans get here, since keys are handled in endElement(). They must hold
    // nothing but white space.
    default: return text.empty() ? Value(element == Element::True) : Value();
  }
}

// Builds the value from the parser's events, without recursion.
class Reader {
 public:
  Result<Value> read(ByteView bytes) && {
    if (!_parser) return fail(Errno::NoMemory);
    // Expat takes the length as an int.
    if (bytes.size() > INT_MAX) return fail(Errno::FileTooLarge);
    installHandlers();
    // XML_TRUE marks this as the last piece of input, so an element left open is an error.
    if (XML_Parse(_parser.get(), asText(bytes).data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK) {
      // A handler that stopped the parser also makes XML_Parse fail, but its own reason is already
      // stored and stays.
      refuse(XML_ErrorString(XML_GetErrorCode(_parser.get())));
    } else if (!_root.exists()) {
      refuse("The property list is empty.");
    }
    if (!_refusal.empty()) return fail(PlatformError::PropertyListCorrupt, std::move(_refusal));
    return std::move(_root);
  }

 private:
  // A collection whose end tag has not come yet. Its contents are gathered here and moved into a
  // value when it closes.
  struct OpenCollection {
    bool isDictionary;
    Array members{};
    Dictionary entries{};
    std::optional<std::string> key{};  // Read, and waiting for its value.
  };

  // A stopped parser may still deliver a few events.
  template <auto kHandler, class... Arguments>
  static void forward(void* context, Arguments... arguments) {
    auto& reader = *static_cast<Reader*>(context);
    if (reader._refusal.empty()) (reader.*kHandler)(arguments...);
  }

  void installHandlers() {
    // Refusing an entity at its declaration means that no reference to it is ever expanded, so a
    // short input cannot unfold into a huge text.
    constexpr auto refuseEntity = [](void* context, auto...) {
      static_cast<Reader*>(context)->refuse("Entities are not allowed.");
    };
    // Expat hands this pointer back to each handler, so the reader must stay where it is during
    // the parse.
    XML_SetUserData(_parser.get(), this);
    XML_SetElementHandler(_parser.get(), forward<&Reader::startElement>, forward<&Reader::endElement>);
    XML_SetCharacterDataHandler(_parser.get(), forward<&Reader::characters>);
    XML_SetProcessingInstructionHandler(_parser.get(), forward<&Reader::instruction>);
    XML_SetEntityDeclHandler(_parser.get(), refuseEntity);
    XML_SetSkippedEntityHandler(_parser.get(), refuseEntity);
  }

  // The first reason is the one reported.
  void refuse(std::string_view reason) {
    if (!_refusal.empty()) return;
    _refusal = format("Line %lu: %@", XML_GetCurrentLineNumber(_parser.get()), reason);
    XML_StopParser(_parser.get(), XML_FALSE);
  }

  // Keeps the grammar: no element inside a scalar, the document element only as the very first,
  // and a single root value. In a dictionary a key must come when none is waiting and a value when
  // one is; an array takes no key.
  bool mayStart(Element element) const {
    if (_scalar) return false;
    if (element == Element::Document) return !_started;
    if (_open.empty()) return element != Element::Key && !_root.exists();
    return (element == Element::Key) == (_open.back().isDictionary && !_open.back().key);
  }

  void startElement(const char* name, const char** /*attributes*/) {
    const auto element = elementNamed(name);
    if (!element || !mayStart(*element)) return refuse(format("<%s> does not belong here.", name));
    _started = true;
    if (element == Element::Array || element == Element::Dictionary) {
      // Checked before the push: with 128 collections open, the next one is refused.
      if (_open.size() >= kPropertyListDepthLimit) return refuse(kNestedTooDeeply);
      _open.push_back({element == Element::Dictionary});
    } else if (element != Element::Document) {
      _scalar = element;
      _text.clear();
    }
  }

  void endElement(const char* name) {
    // Scalars have no child elements, so while one is open the next end tag is its own. Clearing
    // it first lets the following element start.
    if (const auto scalar = std::exchange(_scalar, std::nullopt)) {
      if (scalar == Element::Key) {
        // mayStart() lets a key in only within a dictionary, so there is an open collection here.
        _open.back().key = _text;
        return;
      }
      Value value = parseScalar(*scalar, _text);
      // An absent value means unsuitable text, such as "12x" in an integer.
      return value.exists() ? add(std::move(value)) : refuse(format("<%s> holds something else.", name));
    }
    if (_open.empty()) return;  // The end of the document.
    OpenCollection& collection = _open.back();
    if (collection.key) return refuse("A key has no value.");
    // The contents are moved out before the pop destroys their holder, and the pop comes before
    // add(), which must find the parent on top.
    Value value = collection.isDictionary ? Value(std::move(collection.entries)) : Value(std::move(collection.members));
    _open.pop_back();
    add(std::move(value));
  }

  void add(Value value) {
    if (_open.empty()) {
      _root = std::move(value);
    } else if (OpenCollection& parent = _open.back(); parent.isDictionary) {
      parent.entries.set(*parent.key, std::move(value));
      // With the key used up, mayStart() demands another key next.
      parent.key.reset();
    } else {
      parent.members.push_back(std::move(value));
    }
  }

  void characters(const char* bytes, int length) {
    const std::string_view text(bytes, static_cast<size_t>(length));
    if (_scalar) {
      // Expat may deliver one run of text in several pieces, so they are appended.
      _text += text;
    } else if (!trimmed(text).empty()) {
      refuse("Text does not belong here.");
    }
  }

  void instruction(const char* target, const char* argument) {
    // Other instructions, and those outside a scalar, are skipped without an error.
    if (!_scalar || target != kCharacterInstruction) return;
    // The argument must be a plain decimal number up to 65535: "7" adds the character U+0007 to
    // the text, while "70000" or an empty argument is refused.
    const auto codePoint = parseNumber<uint16_t>(argument);
    if (!codePoint) return refuse("A character has no valid number.");
    appendCodePoint(_text, *codePoint);
  }

  // Null when Expat could not allocate a parser, which read() checks first. No encoding is forced,
  // so the document's own declaration counts.
  const std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> _parser{XML_ParserCreate(nullptr), XML_ParserFree};
  bool _started = false;
  std::vector<OpenCollection> _open;
  std::optional<Element> _scalar;  // The open element that `_text` is collected for.
  std::string _text;
  Value _root;
  // Empty as long as nothing has gone wrong; the handlers use it as their stop flag.
  std::string _refusal;
};

}  // namespace

Result<Value> readXMLPropertyList(ByteView bytes) { return Reader().read(bytes); }

}  // namespace quodra
