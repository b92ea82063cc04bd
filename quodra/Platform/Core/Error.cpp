/*
 * Builds and prints errors whose optional parts sit in a shared block. A plain error has no block.
 * Each with-method copies the error, detaches the copy onto a block of its own and changes only
 * that, so other copies keep what they had.
 */
#include <cerrno>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/ErrorMeanings.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct Error::Details {
  std::string domain;
  Dictionary userInfo;
  std::optional<Error> underlying;
};

// Gives this error details of its own, which nobody else can see change.
Error::Details& Error::detach() {
  auto details = _details ? std::make_shared<Details>(*_details) : std::make_shared<Details>();
  // The view may point into the block that this error is about to let go. So the name is copied
  // and the view moved to the copy before _details is replaced; otherwise it could dangle.
  details->domain = _domain;
  _domain = details->domain;
  _details = details;
  return *details;
}

Error Error::inDomainNamed(std::string domain, int code) {
  Error error(HYOSStatusErrorDomain, code);
  // Views the parameter only until detach() has copied the name into the error's own block.
  error._domain = domain;
  error.detach();
  return error;
}

const Dictionary& Error::userInfo() const { return _details ? _details->userInfo : Dictionary::none(); }

const Error* Error::underlying() const { return _details && _details->underlying ? &*_details->underlying : nullptr; }

Error Error::withUserInfo(Dictionary userInfo) const {
  Error copy = *this;
  // Replaces the whole dictionary: a description set earlier is lost unless the new one carries
  // it.
  copy.detach().userInfo = std::move(userInfo);
  return copy;
}

Error Error::withUnderlying(Error cause) const {
  Error copy = *this;
  copy.detach().underlying = std::move(cause);
  return copy;
}

Error Error::withDescription(std::string text) const {
  Error copy = *this;
  copy.detach().userInfo.set(HYLocalizedDescriptionKey, std::move(text));
  return copy;
}

std::string Error::localizedDescription() const {
  if (const std::string* text = userInfo()[HYLocalizedDescriptionKey].string()) return *text;
  if (_domain == HYPOSIXErrorDomain.name) return describeErrno(static_cast<Errno>(_code));
  const std::optional<std::string> meaning = errorMeaning(_domain, _code);
  // PlatformError::FileNotFound with no description of its own gives "HYTremsinErrorDomain error 4
  // (no such file)".
  return meaning ? format("%@ error %d (%@)", _domain, _code, *meaning) : format("%@ error %d", _domain, _code);
}

std::string Error::description() const {
  std::string text = format("%@ %d", _domain, _code);
  if (const std::optional<std::string> meaning = errorMeaning(_domain, _code)) text += format(" (%@)", *meaning);
  if (!userInfo().empty()) text += format(" %@", userInfo());
  if (underlying()) text += format(", caused by %@", *underlying());
  return text;
}

Error errorFromErrno() { return makeError(translateErrno(errno)); }

}  // namespace quodra
