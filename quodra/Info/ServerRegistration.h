// The half of a registration that writes: it decides which records the new one replaces, has it built, and advances the
// sequence number. These are writers, as in QDDatabase.h, and leave it to the caller to commit and save.
#pragma once

#include <quodra/Info/Reading/RegistrationData.h>

namespace quodra {

// Takes a bundle, a library or a plug-in. BadParameter for any other action, and BadRecord without data.
Result<RegistrationOutcome> _QDServerItemInfoRegistration(QDContext& context, const QDRegistrationInfo& info,
                                                          ByteView bookmark,
                                                          const std::optional<RegistrationData>& data,
                                                          const Dictionary* installation);

// A bundle that cannot be read in full does not replace a complete record: the outcome is that record. A request that
// is refused for its container, its bookmark or its identifier changes nothing. Without an installation dictionary the
// bundle is registered all the same, but the result is BadParameter.
Result<RegistrationOutcome> _QDServerBundleRegistration(QDContext& context, const QDRegistrationInfo& info,
                                                        ByteView bookmark, const RegistrationData& data,
                                                        const Dictionary* installation);

}  // namespace quodra
