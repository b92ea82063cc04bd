// The resource values of a file URL that need the registry: whether a directory is a package or an application, the
// name that the user sees, the type and its description, the bundle identifier, the architectures of an application,
// the localized name of the volume. A process that may map the database computes them itself; any other has the daemon
// compute them. The library registers the provider when it loads. Any thread may ask.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Files/ResourceValues.h>

namespace quodra {

// A database context that one batch of properties opens at most once, when the first of them needs it, and closes at
// its end. Later properties that need it fail as the one attempt failed.
class _QDOnDemandContext {
 public:
  Result<QDContext*> get();
  // Only when it is open already.
  QDContext* ifOpen() { return _context && *_context ? &**_context : nullptr; }

 private:
  std::optional<Result<QDContext>> _context;
};

// Stores the value of each key that is not yet in the URL's cache, an absent value for one that has none. A failure
// ends the batch: what comes after it is not prepared.
Result<> QDPropertyProviderPrepareValues(const URL& url, std::span<const std::string_view> keys);

// Keys without a value are passed over; an absent value clears the key's cached value.
Result<> QDPropertyProviderSetValues(const URL& url, std::span<const std::pair<std::string_view, Value>> values);

// Installs the provider; calling it again changes nothing.
QD_EXPORT void _QDRegisterFilePropertyProvider();

}  // namespace quodra
