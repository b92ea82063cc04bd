// The Unicode bidirectional algorithm. Any thread.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// The domain of errors whose code is ICU's.
inline constexpr ErrorDomain kUnicodeErrorDomain{"Unicode"};

// Whether the first strongly directional character runs right to left. False for neutral text.
QD_EXPORT bool isRightToLeft(std::string_view text);

// The characters in the order in which they are shown, from the left, without the direction controls.
QD_EXPORT Result<std::string> visuallyOrdered(std::string_view text);

}  // namespace quodra
