#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Platform/Text/FixedString.h>

namespace quodra {
namespace {

struct Message {
  int code;
  FixedString<63> text;
};

constexpr Message kMessages[] = {
    {-1, "The identity authority name is not recognized."},
    {-2, "The identity authority cannot be accessed at this time."},
    {-3, "The caller does not have permission to complete the operation."},
    {-5, "The full name value is not valid."},
    {-6, "The full name is aleady assigned to another identity."},
    {-7, "The posix name value is not valid."},
    {-8, "The posix name is aleady assigned to another identity."},
    {-99, "Invalid parameters"},
    {-10, "Certificate value not found"},
    {-11, "Agent communication error"},
    {-100, "Unknown error"},
    {-101, "Authentication failed"},
    {-102, "Authentication disabled"},
    {-103, "Server communication failure"},
    {-104, "Server protocol error"},
    {-105, "Server not supported error"},
};

constexpr std::string_view kUnknownErrorMessage = "Unknown error";

}  // namespace

std::string_view identityErrorMessage(int code) {
  for (const Message& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return kUnknownErrorMessage;
}

Error TWCreateIdentityError(std::string_view domain, int code) {
  const bool ours = domain == kTWIdentityErrorDomain.name;
  const int identityCode = ours && code != 0 ? code : static_cast<int>(IdentityErrorCode::AuthorityNotAccessible);
  Error error =
      Error(kTWIdentityErrorDomain, identityCode).withDescription(std::string(identityErrorMessage(identityCode)));
  if (!ours) error = error.withUnderlying(Error(HYOSStatusErrorDomain, code));
  return error;
}

Error TWCreateIdentityErrorWithUnderlying(std::string_view domain, int code, Error underlying) {
  const std::string_view message =
      domain == kTWIdentityErrorDomain.name ? identityErrorMessage(code) : kUnknownErrorMessage;
  return Error(kTWIdentityErrorDomain, code)
      .withDescription(std::string(message))
      .withUnderlying(std::move(underlying));
}

}  // namespace quodra
