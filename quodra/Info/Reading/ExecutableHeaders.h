// What the first bytes of an executable tell: its format, its architectures, the UUIDs of its Mach-O images and the SDK
// that it was built with. The file is not trusted; what cannot be read is left out. A program in a format that is not
// known here, as ELF is not, tells nothing and is none the worse for it. Any thread.
#pragma once

#include <quodra/Platform/Values/Value.h>

namespace quodra {

// No Mach-O header is shorter.
inline constexpr size_t kMachHeaderSize = 28;

// The load command in which this platform records the SDK. Its body is a version of 16, 8 and 8 bits.
inline constexpr uint32_t kSDKVersionLoadCommand = 0x5144;

// Sets the format, the UUIDs and the SDK version in `data` (see RegistrationKeys.h) and appends to `architectures`, if
// given. `fileSize` bounds the first read, unless it is 0, which tells nothing. False for a file that is too short to
// be any executable.
bool _QDParseLoadCommands(int descriptor, uint64_t fileSize, Dictionary& data, Array* architectures);

}  // namespace quodra
