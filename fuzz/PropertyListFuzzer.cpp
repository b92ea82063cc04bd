// Property lists of either format, read whole and by their top-level keys, and written back.
#include <quodra/Platform/PropertyLists/PropertyList.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView bytes(data, size);
  if (const auto value = readPropertyList(bytes)) {
    std::ignore = writePropertyList(*value, PropertyListFormat::Binary);
    std::ignore = writePropertyList(*value, PropertyListFormat::XML);
  }
  if (const auto keys = readPropertyListKeys(bytes)) {
    for (const std::string& key : *keys) std::ignore = readPropertyListValue(bytes, key);
  }
  return 0;
}
