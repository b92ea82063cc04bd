// The registry's log categories.
#pragma once

#include <quodra/Platform/Log/Log.h>

namespace quodra {

// Defines log categories that share one subsystem, so that a message is filed by its area; the
// store's garbage collection logs apart from its identifier cache.
inline constexpr std::string_view kLogSubsystem = "com.zorvel.quodra";

inline constexpr Log kDefaultLog{kLogSubsystem, "default"};
inline constexpr Log kInstallationLog{kLogSubsystem, "appinstallation"};
inline constexpr Log kProgressLog{kLogSubsystem, "progress"};
inline constexpr Log kIconsLog{kLogSubsystem, "icons"};
inline constexpr Log kStoreLog{kLogSubsystem, "TWStore2"};
inline constexpr Log kStoreCollectionLog{kLogSubsystem, "TWStore2.GC"};

}  // namespace quodra
