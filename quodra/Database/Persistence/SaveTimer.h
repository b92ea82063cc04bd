// When the daemon saves: once for any number of changes that come close together. In any other process, in the
// simulator and in the sync bubble nothing is saved. While seeding is in progress, requests wait for the one that ends
// it.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class SaveRequest : uint8_t {
  Database = 0x1,           // announce what has changed, and write the store file
  Preferences = 0x2,        // they live in the database, so this implies the first
  PackageExtensions = 0x4,  // hand them to the kernel
};
QD_FLAGS(SaveRequest);
using QDSessionSaveControl = Flags<SaveRequest>;

// What a change to the set of bundles calls for.
inline constexpr QDSessionSaveControl kSaveAfterRegistration = SaveRequest::Database | SaveRequest::PackageExtensions;

// Any thread.
void _QDArmSaveTimer(QDSessionSaveControl control);
// Saves as a barrier of the access queue, and returns when that is done. It also does what the timer was still to do.
void _QDSaveImmediately(QDSessionSaveControl control);

// Whether something that was asked for has not been written yet, also because writing it failed.
bool isSavePending();

}  // namespace quodra
