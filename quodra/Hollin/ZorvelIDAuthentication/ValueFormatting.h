// Values as text for the accounts log: every kind of value the account code handles, and account names masked so
// that a log never shows one whole. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Crypto/Trust.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Appends the bytes with control characters escaped: NUL as "(null)", tab, line feed and carriage return as "\t",
// "\n" and "\r", any other byte below 32 as a backslash and the byte's value plus 96.
void outputSafeString(std::string& out, std::string_view bytes);

std::string asString(const Value& value);
std::string asString(const Error& error);
std::string asString(const Certificate& certificate);
std::string asString(const Key& key);
std::string asString(const Trust& trust);
std::string asString(const SigningIdentity& identity);
template <class T>
std::string asString(const std::optional<T>& value) {
  return value ? asString(*value) : asString(Value());
}

// The name of an identity error for logs, or nothing.
std::optional<std::string_view> identityErrorName(std::string_view domain, int code);

// "NULL" for no name; otherwise the name masked, as a quoted string: "ab...yz@?????.???".
std::string zorvelIDAsString(std::optional<std::string_view> accountName);
// "(" the masked names, separated by ", ", ")"; an element that is not a string is "NULL".
std::string zorvelIDsArrayAsString(const Array& accountNames);

}  // namespace quodra
