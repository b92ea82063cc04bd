/*
 * Builds an identity error whose user info joins the caller's own entries with the localized texts
 * and the place of the call.
 */
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/IdentityError.h>

namespace quodra {

Error _RBErrorCreateTWIdentityErrorWithInfo(int code, IdentityErrorInfo info, const char* function, const char* file,
                                            int line) {
  const Dictionary details{
      {HYLocalizedFailureReasonErrorKey, info.failureReason},
      {HYLocalizedDescriptionKey, info.description},
      {HYLocalizedRecoverySuggestionErrorKey, info.recoverySuggestion},
      {"function", function ? function : "-"},
      {"file", file ? file : "-"},
      {"line", line},
  };
  // The merge fills info's own dictionary, a by-value parameter, so the next line can move it into
  // the error.
  XRBDictionaryAddKeysAndValuesFromDictionary(info.userInfo, details);
  return Error(kTWIdentityErrorDomain, code).withUserInfo(std::move(info.userInfo));
}

}  // namespace quodra
