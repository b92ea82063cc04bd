// Everything that the records of a bundle are built from, gathered from the disk into one dictionary whose keys are in
// RegistrationKeys.h. This is the slow half of a registration, so the daemon can do it on its IO queue, without a
// context. With one it is a reader (Database/Session/AccessQueue.h).
#pragma once

#include <quodra/Info/RegistrationInfo.h>

namespace quodra {

struct RegistrationData {
  Dictionary entries{};
  std::vector<URL> nestedApplications{};  // Those among the library items.
};

// Also sets `info.inoExec`. What cannot be read is left out; there is no result at all only for an unknown action, a
// URL that is no directory, or a library that the installation dictionary does not identify.
std::optional<RegistrationData> _QDCreateRegistrationData(const QDContext* context, QDRegistrationInfo& info,
                                                          const URL& bundleURL, const Dictionary* installation);

}  // namespace quodra
