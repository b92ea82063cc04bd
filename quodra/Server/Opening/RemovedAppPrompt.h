// The alert that offers a removed system application again, and opens the store at its page when the user accepts.
// Only the daemon shows it; any of its threads may ask.
#pragma once

#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

inline constexpr std::string_view kAppRemovalStringsTable = "AppRemoval";
inline constexpr std::string_view kStoreBundleIdentifier = "com.zorvel.Marketry";
inline constexpr std::string_view kStoreScheme = "mlox-apps";

// Returns at once. The alert is shown, and waited for, on a queue of its own.
void _QDServer_DisplayRemovedAppPrompt(const std::string& bundleIdentifier);

// The screen need not be unlocked first on this system: the answer is yes, at once.
void _QDAskForScreenUnlock(UniqueFunction<void(Result<>)> handler);

// The store's page of the application.
URL storeURLForApplication(std::string_view bundleIdentifier);

// The text of the table's key with its one "%@" replaced by `argument`. Nothing when the table lacks the key.
std::optional<std::string> _QDGetAppRemovalPromptStringForKey(std::string_view key);
std::string substitutePlaceholder(std::string_view text, std::string_view argument);

}  // namespace quodra
