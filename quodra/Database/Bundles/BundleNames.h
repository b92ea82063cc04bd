// Localized texts of bundles. Readers may call all of these. Without preferred localizations the process's own count.
//
// Where a function takes both a unit and a node, the node stands in for a bundle that has no record.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Bundles/QDBundle.h>

namespace quodra {

using SharedLocalizer = std::shared_ptr<const _QDStringLocalizer>;

// A new localizer for the information strings of a bundle, or of its library item `delegate`. It is an empty one when
// that cannot be found. Given `keep`, the bundle that it found stays open there for the caller's lookups. Given `seen`,
// for a bundle without delegate whose node is not known yet, it looks for the bundle on the disk and leaves there what
// the disk showed, which the caller remembers (see _QDBundleCopyNodeOpeningFolder).
SharedLocalizer makeBundleLocalizer(QDDatabase& db, BundleUnit unit, StringRef delegate,
                                    std::optional<Bundle::KeptOpen>* keep = nullptr,
                                    std::optional<std::optional<FSNode>>* seen = nullptr);

// The one that the database keeps; null for a bundle that is no directory.
SharedLocalizer _QDBundleGetLocalizer(QDDatabase& db, BundleUnit unit, StringRef delegate = {},
                                      const FSNode* node = nullptr);

std::optional<std::string> _QDBundleCopyStringForKey(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                     std::string_view key,
                                                     const std::optional<Localizations>& preferredLocalizations);
// The key's text in every localization.
std::optional<Dictionary> _QDBundleCopyStringDictionaryForKey(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                              std::string_view key,
                                                              const std::optional<std::string>& defaultValue);

struct NameRequest {
  std::optional<std::string_view> variant{};  // Asks for "RBBundleDisplayName#<variant>" and nothing else.
  bool bundleNameOnly = false;                // Passes over the display name.
  std::optional<Localizations> preferredLocalizations{};
};

// The display name, or else the bundle name. NoValue when there is none, or it has over 1024 characters.
Result<std::string> localizedName(const _QDStringLocalizer& localizer, const NameRequest& request);
// The same for a bundle, followed by the node's extension.
Result<std::string> _QDBundleGetLocalizedName(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                              const NameRequest& request);
// The display name in every localization; the bundle name where only that is translated. Or NoValue.
Result<Dictionary> _QDBundleGetLocalizedNameDictionary(QDDatabase& db, BundleUnit unit, const FSNode* node,
                                                       const std::optional<std::string>& defaultValue);

// Whether the node is of a kind that shows a localized name without being registered.
bool _QDBundleNodeHasUnregisteredPersonality(QDContext& context, const FSNode& node, std::string_view extension);
// That name, followed by the extension. NoValue also for a directory that its user has renamed.
Result<std::string> _QDBundleGetDisplayNameForNodeWithUnregisteredBundleType(QDContext& context, const FSNode& node,
                                                                             std::string_view extension);

}  // namespace quodra
