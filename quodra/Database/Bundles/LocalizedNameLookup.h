// From the identifier of an application or a plug-in to its name for people. Any thread; it reads the bundle.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Bundles/QDBundle.h>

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

// An application record that the caller has found in the same context: the best, with the request's identifier
// exactly, among the records of class application that are placeholders, or among those that are not.
struct FoundApplication {
  BundleUnit unit;
  bool isPlaceholder = false;
  StringRef exactIdentifier{};  // The record's; the search for the other kind takes it when it spells the request's.
};

// The same, for a reader of the access queue that holds `context`. The search that `found` has made is not made again.
std::optional<std::string> _QDServer_GetLocalizedName(const QDContext& context, const LocalizedNameRequest& request,
                                                      std::optional<FoundApplication> found = std::nullopt);

}  // namespace quodra
