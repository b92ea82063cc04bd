// The options with which an application is started, and how the application finds them: a property list whose path
// is in its environment. docs/launching.md is the application author's side of this. Any thread.
#pragma once

#include <map>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// The environment variable that holds the path of the options file. The file is the application's to read and remove.
inline constexpr std::string_view kLaunchOptionsVariable = "QD_LAUNCH_OPTIONS";

// The launcher's own keys. Every other key is the caller's, handed over as it stands.
inline constexpr std::string_view kLaunchOptionActions = "Actions";        // An array of action dictionaries.
inline constexpr std::string_view kLaunchOptionPayloadURL = "PayloadURL";  // What to open.
inline constexpr std::string_view kLaunchOptionPayloadAnnotation = "PayloadAnnotation";  // A dictionary.
inline constexpr std::string_view kLaunchOptionActivateSuspended = "ActivateSuspended";  // A boolean.
inline constexpr std::string_view kLaunchOptionDocumentOpen = "DocumentOpen";            // A boolean.

// An action asks the application to continue what another started. Its settings are keyed by the decimal strings of
// the numbers below.
inline constexpr std::string_view kLaunchActionKind = "Kind";
inline constexpr std::string_view kLaunchActionSettings = "Settings";
inline constexpr std::string_view kActivityContinuationAction = "ActivityContinuation";

enum class ActivitySetting : unsigned {
  UniqueIdentifier = 1,
  ActivityType = 2,
  ActivityTypeAgain = 5,
  Date = 6,
  ActivityData = 7,
};

// An action dictionary of that kind, from settings keyed by number.
QD_EXPORT Dictionary activityContinuationAction(const std::map<ActivitySetting, Value>& settings);

// The options in the form in which they are written: URLs as their text and UUIDs as their string, at any depth.
QD_EXPORT Value launchOptionsForFile(const Value& options);

// For an application: the options it was started with, from the file that its environment names. Absent when it was
// started without any.
QD_EXPORT Result<Dictionary> readLaunchOptions();

}  // namespace quodra
