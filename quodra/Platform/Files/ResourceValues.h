// The resource values of a file URL: what is known about its file, by the keys of ResourceKeys.h. A value is read once
// and then served from the cache that the URL's copies share, until someone clears url.resourceCache(); a failure is
// not remembered. Any thread may call anything here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Platform/Values/ResourceCache.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr size_t kKestromInfoSize = 32;

// Absent when the file has no such value, or nobody knows the key. A missing file is Errno::NoSuchFile, and a URL that
// is no file URL is Errno::InvalidArgument.
QD_EXPORT Result<Value> resourceValue(const URL& url, std::string_view key);

// Those of the keys that have a value. The provider is asked once for all of its own.
QD_EXPORT Result<Dictionary> resourceValues(const URL& url, std::span<const std::string> keys);

// Never touches the disk: nothing when the value is not cached.
QD_EXPORT std::optional<Value> cachedResourceValue(const URL& url, std::string_view key);

// Changes the file, and forgets the cached values that depend on this one. An absent value restores the default.
QD_EXPORT Result<> setResourceValue(const URL& url, std::string_view key, const Value& value);
QD_EXPORT Result<> setResourceValues(const URL& url, const Dictionary& values);

// Puts a value into the cache alone.
QD_EXPORT void setTemporaryResourceValue(const URL& url, std::string_view key, Value value);

// Answers the keys that the file system cannot. Its calls come on the thread that asked, with no lock held, so it may
// read other values of the same URL.
class QD_EXPORT ResourceProvider {
 public:
  struct Property {
    std::string_view key;
    std::span<const std::string_view> dependencies;  // Setting one of these drops the cached value.
  };

  virtual std::span<const Property> properties() const = 0;

  // Stores the value of each key with setTemporaryResourceValue(), an absent one where there is none. It may store more
  // than it was asked for.
  virtual Result<> prepareValues(const URL& url, std::span<const std::string_view> keys) = 0;

  virtual Result<> setValue(const URL& url, std::string_view key, const Value& value) = 0;

 protected:
  ~ResourceProvider() = default;
};

// The provider must outlive every use; null removes it.
QD_EXPORT void setResourceProvider(ResourceProvider* provider);

}  // namespace quodra
