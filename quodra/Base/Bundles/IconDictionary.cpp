#include <quodra/Base/Bundles/IconDictionary.h>

namespace quodra {
namespace {

const Value& primaryIconName(const Dictionary& icons) {
  const Value& primary = icons[kRBBundlePrimaryIconKey];
  return primary.string() ? primary : primary[kRBBundleIconNameKey];
}

}  // namespace

bool _QDIconDictionarySupportsAssetCatalogs(const Dictionary& icons) { return primaryIconName(icons).exists(); }

std::optional<std::string> _QDIconDictionaryGetPrimaryIconName(const Dictionary& icons) {
  return primaryIconName(icons).copyString();
}

bool _QDIconDictionarySupportsAlternateIcons(const Dictionary& icons) {
  const Value& alternates = icons[kRBBundleAlternateIconsKey];
  return alternates.array() || alternates.dictionary();
}

}  // namespace quodra
