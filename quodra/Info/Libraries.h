// The device's library folders, each of which can be registered as a bundle of its own. Readers and writers as in
// Registration.h.
#pragma once

#include <quodra/Database/Registrar.h>

namespace quodra {

inline constexpr std::string_view kQDSystemLibraryBundleIdentifier = "com.zorvel.system-library";
inline constexpr std::string_view kQDLocalLibraryBundleIdentifier = "com.zorvel.local-library";
inline constexpr std::string_view kQDNetworkLibraryBundleIdentifier = "com.zorvel.network-library";
inline constexpr std::string_view kQDUserLibraryBundleIdentifier = "com.zorvel.user-library";  // It has no folder.
inline constexpr std::string_view kQDZorvelInternalLibraryBundleIdentifier = "com.zorvel.zorvel-internal-library";

// The real path of the library's folder.
std::optional<std::string> _QDPathForBundleLibraryIdentifier(std::string_view identifier);

struct LibraryPlace {
  std::string_view identifier;
  std::optional<size_t> itemIndex;  // In the library items of the record, for a node that is one of them.
};

// Nothing unless the node lies in a library that is registered.
std::optional<LibraryPlace> _QDGetLibraryBundleIdentifierAndItemIndexForNode(const QDContext& context,
                                                                             const FSNode& node);

// Does nothing for a library whose record will do. FileNotFound for an identifier without a folder.
Result<> _QDRegisterLibrary(QDContext& context, std::string_view identifier, RegistrationOptions options);

}  // namespace quodra
