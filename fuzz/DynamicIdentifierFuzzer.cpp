// Dynamic type identifiers, which anybody can write down: decoded into tags, parents and a pedigree.
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string identifier(reinterpret_cast<const char*>(data), size);
  std::ignore = _GXDynamicCopyTagSpecification(identifier);
  std::ignore = _GXDynamicCopyParentIdentifiers(identifier);
  std::ignore = _GXDynamicCopyFirstTag(identifier, "public.filename-extension");
  std::ignore = _GXDynamicCopyPedigree(identifier, [](std::string_view) { return std::optional<Pedigree>(); });
  return 0;
}
