// The news application and its widget, which device management can restrict apart. Any thread.
#pragma once

#include <string_view>

#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

inline constexpr std::string_view kNewsBundleIdentifier = "com.zorvel.tesselnews";
inline constexpr std::string_view kNewsWidgetBundleIdentifier = "com.zorvel.news.widget";

inline bool _QDIsNewsBundleIdentifier(std::string_view identifier) {
  return equalIgnoringCase(identifier, kNewsBundleIdentifier);
}
inline bool _QDIsNewsWidgetBundleIdentifier(std::string_view identifier) {
  return equalIgnoringCase(identifier, kNewsWidgetBundleIdentifier);
}

}  // namespace quodra
