// The type identifier that describes a device, found through the model codes that types declare as tags. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FunctionRef.h>

namespace quodra {

struct EnclosureColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;

  bool operator==(const EnclosureColor&) const = default;
};

// This device's hardware model and product type, those that it has. Read once.
QD_EXPORT const std::vector<std::string>& _QDCopyModelCodesForCurrentDevice();
QD_EXPORT std::optional<EnclosureColor> currentEnclosureColor();

// Answers from the database: the active type that conforms to `kGXTypeDevice` and has this model-code tag.
using DeviceTypeForTag = FunctionRef<std::optional<std::string>(std::string_view tag)>;

// The type of the longest prefix of the model code that is declared with the colour, or else without it. No model code
// means this device, and then no colour means this device's. A model that no type describes gets a generic identifier.
QD_EXPORT std::string deviceTypeIdentifier(std::optional<std::string_view> modelCode,
                                           std::optional<EnclosureColor> color, DeviceTypeForTag typeForTag);

}  // namespace quodra
