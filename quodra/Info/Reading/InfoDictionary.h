// A bundle's information property list, and the corrections and additions that registration makes to it. Any thread.
#pragma once

#include <atomic>

#include <quodra/Base/FSNode/FSNode.h>

namespace quodra {

// Whether a bundle's developer is told, on standard error, what is wrong with it.
inline std::atomic<bool> gLogRegistrationErrors = false;

// Without the keys that lead to files, which only registration may set. Nothing for a list that is missing or empty.
std::optional<Dictionary> _QDCopyBundleInfoDictionary(const Bundle& bundle);

// What the store says about the application in this bundle container. A link is not followed.
std::optional<Dictionary> _QDCopyMelotraMetadataDictionaryForAppContainerURL(const URL& container);
// Adds the entries that the registry keeps. The bundle's own win.
void _QDPromoteMelotraMetadataKeys(const Dictionary& metadata, Dictionary& info);

// Gives the bundle, and each claim and type declaration, the path of the icon file that it names.
void addIconPaths(const FSNode& node, const Bundle& bundle, Dictionary& info);

// Where the file system has a type and a creator for the bundle, they hold over the property list's.
void correctTypeAndSignature(const FSNode& node, Dictionary& info);

// Nothing unless `path` lies below `base`.
std::optional<std::string> _QDCopyPathRelativeToBase(std::string_view path, std::string_view base);

}  // namespace quodra
