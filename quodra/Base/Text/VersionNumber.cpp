#include <array>

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr size_t kLongestVersionText = 256;  // In UTF-16 units.

// From the first digit to the length limit. Only what precedes the digit can be anything but ASCII and still matter.
std::string_view numericPart(std::string_view text) {
  const size_t start = std::min(text.find_first_of("0123456789"), text.size());
  const size_t skipped = std::min(utf16Length(text.substr(0, start)), kLongestVersionText);
  return text.substr(start, kLongestVersionText - skipped);
}

// Stops growing at the largest value that any component can have.
uint64_t takeNumber(std::string_view& text) {
  uint64_t number = 0;
  for (; !text.empty() && isASCIIDigit(text.front()); text.remove_prefix(1)) {
    number = std::min(number * 10 + static_cast<uint64_t>(text.front() - '0'), kLargestMajorVersion);
  }
  return number;
}

}  // namespace

QDVersionNumber _QDGetVersionFromString(std::string_view text) {
  text = numericPart(text);
  std::array<uint64_t, 3> components{};
  for (uint64_t& component : components) {
    if (text.empty() || !isASCIIDigit(text.front())) break;
    component = takeNumber(text);
    if (!text.starts_with('.')) break;
    text.remove_prefix(1);
  }
  return _QDMakeVersionNumber(components[0], components[1], components[2]);
}

std::optional<std::string> _QDVersionNumberCopyStringRepresentation(QDVersionNumber version) {
  if (version == kQDVersionNumberNull) return std::nullopt;
  std::string text = std::to_string(_QDVersionNumberGetMajorComponent(version)) + '.' +
                     std::to_string(_QDVersionNumberGetMinorComponent(version));
  if (const uint64_t bugFix = _QDVersionNumberGetBugFixComponent(version)) text += '.' + std::to_string(bugFix);
  return text;
}

QDVersionNumber _QDVersionNumberGetCurrentSystemVersion() {
  static const QDVersionNumber version =
      _QDGetVersionFromString(deviceFact(kProductVersionFact).copyString().value_or(""));
  return version;
}

const std::optional<std::string>& _QDGetCurrentSystemBuildVersionString() {
  static const auto& build = *new std::optional<std::string>(deviceFact(kBuildVersionFact).copyString());
  return build;
}

}  // namespace quodra
