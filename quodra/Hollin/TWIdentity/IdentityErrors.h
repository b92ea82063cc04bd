// The errors of the identity domain and their messages. The account client, the validation records and the identity
// model all make their errors here. Any thread.
#pragma once

#include <string_view>

#include <quodra/Base/IdentityError.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

enum class IdentityErrorCode : int {
  AuthorityNotRecognized = -1,
  AuthorityNotAccessible = -2,
  PermissionDenied = -3,
  NotSupported = -4,
  FullNameNotValid = -5,
  FullNameTaken = -6,
  PosixNameNotValid = -7,
  PosixNameTaken = -8,
  CertificateValueNotFound = -10,
  AgentCommunication = -11,
  InvalidParameters = -99,
  Unknown = -100,
  AuthenticationFailed = -101,
  AuthenticationDisabled = -102,
  ServerCommunication = -103,
  ServerProtocol = -104,
  ServerNotSupported = -105,
  NoCertificateForAccount = -106,
  NoAccounts = -107,
  UnknownAccount = -108,
  ValidationRecordCorrupt = -110,
  ValidationRecordBadVersion = -111,
  ValidationRecordNotCurrent = -112,
  ValidationRecordTrustNotEstablished = -113,
  UnsupportedFeature = -114,
  AccountDoesNotExist = -115,
};

// A constant empty string: asks an authority to make up a POSIX name.
inline constexpr std::string_view kTWIdentityGeneratePosixName = "";

// The message of a code of the identity domain, or "Unknown error".
QD_EXPORT std::string_view identityErrorMessage(int code);

// In the identity domain, with the message as its description. Code 0 becomes -2; a code of another domain becomes
// -2 with an underlying status-code error of that code.
QD_EXPORT Error TWCreateIdentityError(std::string_view domain, int code);
QD_EXPORT Error TWCreateIdentityErrorWithUnderlying(std::string_view domain, int code, Error underlying);

inline Error makeError(IdentityErrorCode code) {
  return TWCreateIdentityError(kTWIdentityErrorDomain, static_cast<int>(code));
}

}  // namespace quodra
