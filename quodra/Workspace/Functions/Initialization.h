// Setting up this process's use of the registry. No client has to: these are for tools. Call them before other threads
// use the library.
#pragma once

#include <quodra/Base/Status.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

// They act in this order. Other bits have no effect.
enum class QDInitFlag : uint32_t {
  ValidateDatabase = 0x400,  // A failure ends the call.
  LogRegistrationErrors = 0x20,
  NoServer = 0x40,
  ResetDatabase = 0x10,
  SeedingBegins = 0x100,
  SeedingIsComplete = 0x80,
};
QD_FLAGS(QDInitFlag);

// Only validation can fail. The value 1 alone is Unimplemented.
QD_EXPORT Result<> QDInit(Flags<QDInitFlag> flags = {});

// Nothing needs undoing: always Unimplemented.
QD_EXPORT Result<> QDTerm();

// The store file at `path`, or else the current database. ValidationFailed when it is not sound.
QD_EXPORT Result<> _QDValidateDatabase(const std::optional<std::string>& path = std::nullopt);

}  // namespace quodra
