// Plain functions about the current user's database as a whole: its file, its change notification, the extensions of
// packages, and the one display preference. Any thread may call these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quodra/Base/Status.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// This system saves by itself: always Unimplemented.
QD_EXPORT Result<> _QDSaveAndRefresh();

// "com.zorvel.Quodra.DatabaseChange", a dot and the effective user id.
QD_EXPORT std::string _QDCreateDatabaseChangeNotificationNameForCurrentUser();

// The path of the current user's store file; nothing when the database cannot be opened or has no file.
QD_EXPORT std::optional<std::string> _QDDatabaseCopyPathForCurrentUser();

// The device has no such setting, so it is never on, and setting it does nothing.
QD_EXPORT bool _QDGetShowAllExtensionsPreference();
QD_EXPORT void _QDSetShowAllExtensionsPreference(bool showAll);

// The extensions of the database's packages, in byte order; nothing when it knows none or cannot be opened.
QD_EXPORT std::optional<std::vector<std::string>> _QDCreatePackageExtensionsArray();
// Those that qdd last handed the kernel; without its answer, those of this process's database.
QD_EXPORT std::optional<std::vector<std::string>> _QDCopyKernelPackageExtensions();

}  // namespace quodra
