// Failure as a value: Error says what went wrong, and Result<T> is a T or an Error. Both are immutable values that
// any thread may use.
//
//   Result<Value> load(const std::string& path) {
//     const Bytes bytes = QD_TRY(readFile(path));
//     if (bytes.empty()) return fail(Errno::InvalidArgument);
//     return parse(bytes);
//   }
#pragma once

#include <tl/expected.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <quodra/Platform/Core/Errno.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

class Dictionary;

// The name of a family of error codes. It is a literal, so that a plain Error allocates nothing.
struct ErrorDomain {
  consteval explicit ErrorDomain(const char* literal) : name(literal) {}
  constexpr operator std::string_view() const { return name; }

  std::string_view name;
};

inline constexpr ErrorDomain HYOSStatusErrorDomain{"HYOSStatusErrorDomain"};
inline constexpr ErrorDomain HYPOSIXErrorDomain{"HYPOSIXErrorDomain"};
inline constexpr ErrorDomain HYTremsinErrorDomain{"HYTremsinErrorDomain"};

// The user-information key of a sentence for people.
inline constexpr std::string_view HYLocalizedDescriptionKey = "HYLocalizedDescription";

// The codes of HYTremsinErrorDomain, the platform layer's own.
enum class PlatformError : int {
  FileNotFound = 4,
  FileReadUnknown = 256,
  FileWriteUnknown = 512,
  PropertyListCorrupt = 3840,
  PropertyListUnwritable = 3851,
  ConnectionInterrupted = 4097,
  ConnectionInvalidated = 4099,
  MessageInvalid = 4101,
  CoderCorrupt = 4864,
  CoderValueNotFound = 4865,
};

class QD_EXPORT Error {
 public:
  Error(ErrorDomain domain, int code) : _domain(domain), _code(code) {}
  // For a domain that is only known at run time.
  static Error inDomainNamed(std::string domain, int code);

  std::string_view domain() const { return _domain; }
  int code() const { return _code; }
  const Dictionary& userInfo() const;
  // The error that caused this one, or null.
  const Error* underlying() const;

  [[nodiscard]] Error withUserInfo(Dictionary userInfo) const;
  [[nodiscard]] Error withUnderlying(Error cause) const;
  // Sets HYLocalizedDescriptionKey.
  [[nodiscard]] Error withDescription(std::string text) const;

  // Whether domain and code are those of `code`, an enumerator for which there is a makeError().
  template <class Code>
  bool is(Code code) const {
    return *this == makeError(code);
  }

  // The sentence for people if there is one, else the system's for a POSIX error, else domain and code.
  std::string localizedDescription() const;
  // Everything, on one line, for logs.
  std::string description() const;

  // Errors are equal when domain and code are.
  friend bool operator==(const Error& a, const Error& b) { return a._code == b._code && a._domain == b._domain; }

 private:
  struct Details;
  Details& detach();

  std::string_view _domain;  // A literal, or the string in _details.
  int _code;
  std::shared_ptr<const Details> _details;
};

// An enumeration of error codes joins in by declaring a makeError() of its own beside it.
inline Error makeError(Errno code) { return {HYPOSIXErrorDomain, static_cast<int>(code)}; }
inline Error makeError(PlatformError code) { return {HYTremsinErrorDomain, static_cast<int>(code)}; }

// The POSIX error that errno holds now.
QD_EXPORT Error errorFromErrno();

// What converts to a failed Result of any type.
using Failure = tl::unexpected<Error>;

inline Failure fail(Error error) { return Failure(std::move(error)); }
inline Failure failWithErrno() { return fail(errorFromErrno()); }

template <class Code>
requires std::is_enum_v<Code> Failure fail(Code code) { return fail(makeError(code)); }

template <class Code>
requires std::is_enum_v<Code> Failure fail(Code code, std::string description) {
  return fail(makeError(code).withDescription(std::move(description)));
}

// A T or an Error. Result<> carries nothing on success: `return {};`.
template <class T = void>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using tl::expected<T, Error>::expected;

  // Whether this failed with `code`.
  template <class Code>
  bool is(Code code) const {
    return !this->has_value() && this->error().is(code);
  }

  // The outcome without the value.
  Result<> status() const {
    if (this->has_value()) return {};
    return fail(this->error());
  }

  // The value, for a caller to whom every failure means "none".
  auto ok() const& { return this->has_value() ? std::optional<T>(**this) : std::nullopt; }
  auto ok() && { return this->has_value() ? std::optional<T>(std::move(**this)) : std::nullopt; }

  // Hands the value to `next`, which returns a Result; a failure passes through.
  template <class Next>
  auto and_then(Next&& next) && {
    using Returned = decltype(next(std::move(**this)));
    return this->has_value() ? next(std::move(**this)) : Returned(fail(std::move(this->error())));
  }

  // Gives up the value, which must be there.
  T take() && {
    if constexpr (!std::is_void_v<T>) return std::move(**this);
  }

  // Drops the outcome on purpose.
  void ignore() const {}
};

}  // namespace quodra

// The value of a Result; on failure, returns the error from the enclosing function instead.
#define QD_TRY(...)                                                      \
  __extension__({                                                        \
    auto qdOutcome = (__VA_ARGS__);                                      \
    if (!qdOutcome) return ::quodra::fail(std::move(qdOutcome.error())); \
    std::move(qdOutcome).take();                                         \
  })
