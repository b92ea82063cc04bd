// How the file-property provider prepares and stores the registry's resource values of a file URL, one batch of keys at
// a time. Any thread may use these.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>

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

}  // namespace quodra
