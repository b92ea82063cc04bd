// Plain functions for the architecture that the user chose to run one copy of an application in. Any thread may call
// these.
#pragma once

#include <string>

#include <quodra/Database/Preferences/ApplicationPreferences.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// For the architecture that this process runs on, or for "i386" where "x86_64" has no choice. BadParameter for what is
// no file URL; NotRegistrable for what is no application; NoValue when nothing was chosen. A caller that passes a
// state other than kPrefsStateDefault registers nothing and loads no preferences.
Result<std::string> _QDCopyArchitecturePreferenceForApplicationURL(const URL& application,
                                                                   int preferencesState = kPrefsStateDefault);
// Without an architecture this clears the choice.
Result<> _QDSetArchitecturePreferenceForApplicationURL(const URL& application,
                                                       std::optional<std::string_view> architecture);

}  // namespace quodra
