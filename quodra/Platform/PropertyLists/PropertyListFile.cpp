/*
 * Joins whole-file reading and atomic writing to the property list reader and writer, stopping at
 * the first step that fails.
 */
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/Formats.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra {

Result<Value> readPropertyListFile(const std::string& path) { return readFile(path).and_then(readPropertyList); }

Result<Dictionary> readDictionaryFile(const std::string& path) {
  const Value root = QD_TRY(readPropertyListFile(path).and_then(requireDictionary));
  return root.entries();
}

Result<> writePropertyListFile(const std::string& path, const Value& root, PropertyListFormat format, mode_t mode) {
  // The list is encoded in full before the file is touched, so an unwritable value leaves the old
  // file alone.
  const Bytes bytes = QD_TRY(writePropertyList(root, format));
  return writeFileAtomically(path, bytes, mode);
}

}  // namespace quodra
