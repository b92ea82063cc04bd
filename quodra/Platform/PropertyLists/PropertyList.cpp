/*
 * Chooses between the binary and the XML format for reading and writing. Reading goes by the
 * signature at the start of the bytes. Writing first checks the whole tree, because the format
 * writers return plain bytes and have no way to report a value that they cannot express. Questions
 * about single keys are answered straight from a binary list, while an XML list is read in full
 * first.
 */
#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/PropertyLists/XMLDate.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

Failure unwritable(const char* reason) { return fail(PlatformError::PropertyListUnwritable, reason); }

Result<> checkText(std::string_view text) {
  if (!isValidUTF8(text)) return unwritable("A string is not UTF-8.");
  return {};
}

// `depth` counts the collections around the value.
Result<> checkWritable(const Value& value, PropertyListFormat format, int depth) {
  if (value.isNumber() || value.data()) return {};
  if (const std::string* text = value.string()) return checkText(*text);
  if (const auto date = value.date()) {
    // Only XML limits dates; the binary form stores the seconds as a double, whatever they are.
    if (format == PropertyListFormat::XML && !hasXMLForm(*date)) return unwritable("A date is out of range.");
    return {};
  }
  if (!value.array() && !value.dictionary()) return unwritable("A property list cannot hold a value of this kind.");
  // The same bound as in the binary reader, so a list is not written deeper than it can be read
  // back. At the limit a number still passes, but even an empty array does not.
  if (depth >= kPropertyListDepthLimit) return unwritable(kNestedTooDeeply);

  for (const Value& element : value.elements()) QD_TRY(checkWritable(element, format, depth + 1));
  for (const auto& [key, entry] : value.entries()) {
    // Keys are written as strings too, so they need the same check as values.
    QD_TRY(checkText(key));
    QD_TRY(checkWritable(entry, format, depth + 1));
  }
  return {};
}

}  // namespace

Result<Value> requireDictionary(Value root) {
  if (!root.dictionary()) return fail(PlatformError::PropertyListCorrupt, kRootIsNoDictionary);
  return root;
}

// Without the binary signature, bytes count as XML, and empty input does too. A damaged binary
// list is not tried as XML.
Result<Value> readPropertyList(ByteView bytes) {
  return isBinaryPropertyList(bytes) ? readBinaryPropertyList(bytes) : readXMLPropertyList(bytes);
}

Result<Bytes> writePropertyList(const Value& root, PropertyListFormat format) {
  // Nothing is written unless the whole tree passes. The root may be a plain value; only the
  // functions that look up keys insist on a dictionary.
  QD_TRY(checkWritable(root, format, 0));
  return format == PropertyListFormat::Binary ? writeBinaryPropertyList(root) : writeXMLPropertyList(root);
}

// A respelling never makes a string writable or unwritable, so checking the original is checking the result.
Result<Bytes> writeRespelledPropertyList(const Value& root, StringRespelling respell, bool& respelled) {
  QD_TRY(checkWritable(root, PropertyListFormat::Binary, 0));
  return writeBinaryPropertyList(root, respell, respelled);
}

Result<std::vector<std::string>> readPropertyListKeys(ByteView bytes) {
  // Here only the keys are decoded, so a damaged value does not fail the call as it would when
  // reading the whole list.
  if (isBinaryPropertyList(bytes)) return readBinaryPropertyListKeys(bytes);
  const Value root = QD_TRY(readXMLPropertyList(bytes).and_then(requireDictionary));
  std::vector<std::string> keys;
  for (const auto& entry : root.entries()) keys.push_back(entry.first);
  return keys;
}

Result<Value> readPropertyListValue(ByteView bytes, std::string_view key) {
  if (isBinaryPropertyList(bytes)) return readBinaryPropertyListValue(bytes, key);
  const Value root = QD_TRY(readXMLPropertyList(bytes).and_then(requireDictionary));
  return root[key];
}

Result<std::vector<Value>> readPropertyListValues(ByteView bytes, std::span<const std::string_view> keys) {
  if (isBinaryPropertyList(bytes)) return readBinaryPropertyListValues(bytes, keys);
  const Value root = QD_TRY(readXMLPropertyList(bytes).and_then(requireDictionary));
  std::vector<Value> values;
  // One value for each key asked for, in the same order, so callers can match them by position.
  for (const std::string_view key : keys) values.push_back(root[key]);
  return values;
}

}  // namespace quodra
