#include <quodra/Base/TypeIdentifiers/DeviceModel.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

constexpr char kAnyDeviceType[] = "com.zorvel.device";
constexpr char kThisDeviceType[] = "com.zorvel.watch";

std::optional<std::string> typeOfLongestPrefix(std::string_view modelCode, const std::string& suffix,
                                               DeviceTypeForTag typeForTag) {
  for (; !modelCode.empty(); modelCode.remove_suffix(1)) {
    if (!isValidUTF8(modelCode)) continue;  // Cut inside a character.
    if (auto type = typeForTag(std::string(modelCode) + suffix)) return type;
  }
  return std::nullopt;
}

std::optional<std::string> typeOfModel(std::string_view modelCode, std::optional<EnclosureColor> color,
                                       DeviceTypeForTag typeForTag) {
  if (color) {
    const std::string suffix =
        format("@ECOLOR=%u,%u,%u", unsigned{color->red}, unsigned{color->green}, unsigned{color->blue});
    if (auto type = typeOfLongestPrefix(modelCode, suffix, typeForTag)) return type;
  }
  return typeOfLongestPrefix(modelCode, "", typeForTag);
}

}  // namespace

const std::vector<std::string>& _QDCopyModelCodesForCurrentDevice() {
  static const auto& modelCodes = *[] {
    auto* codes = new std::vector<std::string>;
    for (const std::string_view fact : {kHardwareModelFact, kProductTypeFact}) {
      if (auto code = deviceFact(fact).copyString()) codes->push_back(std::move(*code));
    }
    return codes;
  }();
  return modelCodes;
}

std::optional<EnclosureColor> currentEnclosureColor() {
  static const std::optional<int64_t> rgb = deviceFact(kEnclosureColorFact).integer();
  if (!rgb) return std::nullopt;
  return EnclosureColor{static_cast<uint8_t>(*rgb >> 16), static_cast<uint8_t>(*rgb >> 8), static_cast<uint8_t>(*rgb)};
}

std::string deviceTypeIdentifier(std::optional<std::string_view> modelCode, std::optional<EnclosureColor> color,
                                 DeviceTypeForTag typeForTag) {
  if (modelCode) return typeOfModel(*modelCode, color, typeForTag).value_or(kAnyDeviceType);
  if (!color) color = currentEnclosureColor();
  for (const std::string& code : _QDCopyModelCodesForCurrentDevice()) {
    if (auto type = typeOfModel(code, color, typeForTag)) return *type;
  }
  return kThisDeviceType;
}

}  // namespace quodra
