// From the identifier of an application or a plug-in to its name for people. Any thread; it reads the bundle.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>

namespace quodra {

struct LocalizedNameRequest {
  std::optional<std::string> bundleType{};
  std::optional<std::string> identifier{};
  std::optional<std::string> pluginUUID{};
  std::optional<std::string> context{};  // Asks for the name's variant for this context, and for no other name.
  bool shortNameOnly = false;
  std::optional<Localizations> preferredLocalizations{};
};

// A placeholder's name comes before its application's, and the file name stands in for a bundle that states none.
std::optional<std::string> _QDServer_GetLocalizedName(const LocalizedNameRequest& request);

}  // namespace quodra
