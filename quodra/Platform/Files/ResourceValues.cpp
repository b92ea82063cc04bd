/*
 * Answers questions about a URL's file from three sources, tried in turn: the URL's cache, the
 * file system and the registered provider. File system keys work from one snapshot of the file,
 * kept in the cache, so several of them can be answered after a single look at the disk. Provider
 * values come back through the cache too: the provider stores them there and the reader picks them
 * up. Setting a value writes first, then drops the snapshot and whatever is known to depend on the
 * key.
 */
#include <algorithm>
#include <atomic>
#include <variant>

#include <quodra/Platform/Files/FileProperties.h>
#include <quodra/Platform/Files/ResourceValues.h>

namespace quodra {
namespace {

// The snapshot lies in the same cache as the values, so no resource key may have this name.
constexpr std::string_view kSnapshotKey = "snapshot";

// The release store in setResourceProvider() pairs with the acquire loads here, so a thread that
// sees the pointer also sees the provider fully set up.
constinit std::atomic<ResourceProvider*> currentProvider = nullptr;

// Null when no provider answers the key.
ResourceProvider* providerOf(std::string_view key) {
  ResourceProvider* const provider = currentProvider.load(std::memory_order_acquire);
  if (!provider) return nullptr;
  for (const auto& property : provider->properties()) {
    if (property.key == key) return provider;
  }
  return nullptr;
}

// The URL's own, which every value asked of it needs: a copy would cost an allocation each time.
Result<const std::string*> pathOf(const URL& url) {
  if (url.hasFileSystemPath()) return &url.path();
  return fail(Errno::InvalidArgument);
}

// A value of the file system, from the snapshot that the cache holds, else from a new one that it then holds.
Result<Value> readFromFileSystem(const URL& url, const std::string& path, const FileProperty& property,
                                 const FileSnapshot* cached) {
  FileSnapshot taken;
  if (!cached) {
    taken = QD_TRY(takeFileSnapshot(path));
    url.resourceCache().store(kSnapshotKey, taken);
    cached = &taken;
  }
  // A derived value is not stored under its own key, so dropping the snapshot is enough to make it
  // fresh. A value that had to be read is stored, and must be erased by key.
  if (property.derive) return property.derive(path, *cached);
  Value value = QD_TRY(property.read(path, *cached));
  setTemporaryResourceValue(url, property.key, value);
  return value;
}

// Another thread may clear the cache between the provider's storing a value and our looking for it.
Result<Value> readFromProvider(const URL& url, ResourceProvider& provider, std::string_view key) {
  static constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    QD_TRY(provider.prepareValues(url, std::span(&key, 1)));
    if (auto value = url.resourceCache().find<Value>(key)) return *std::move(value);
  }
  // After three lost races the value is reported as absent, not as an error.
  return Value();
}

// The provider's dependencies form no cycle.
void forget(const URL& url, std::string_view key) {
  // Works through chains: if B depends on A and C on B, forgetting A erases all three. A cycle
  // would recurse without end.
  url.resourceCache().erase(key);
  const ResourceProvider* const provider = currentProvider.load(std::memory_order_acquire);
  if (!provider) return;
  for (const auto& [dependent, dependencies] : provider->properties()) {
    if (std::find(dependencies.begin(), dependencies.end(), key) != dependencies.end()) forget(url, dependent);
  }
}

}  // namespace

std::optional<Value> cachedResourceValue(const URL& url, std::string_view key) {
  const FileProperty* const property = findFileProperty(key);
  // Without a derive function a snapshot cannot answer the key, so only a value stored under the
  // key itself counts.
  if (!property || !property->derive) return url.resourceCache().find<Value>(key);
  auto cached = url.resourceCache().findEither<Value, FileSnapshot>(key, kSnapshotKey);
  if (!cached) return std::nullopt;
  if (Value* const value = std::get_if<Value>(&*cached)) return std::move(*value);
  return property->derive(url.path(), std::get<FileSnapshot>(*cached));
}

// The value and the snapshot that it may follow from are looked for under one lock.
Result<Value> resourceValue(const URL& url, std::string_view key) {
  auto cached = url.resourceCache().findEither<Value, FileSnapshot>(key, kSnapshotKey);
  if (cached && cached->index() == 0) return std::get<Value>(*std::move(cached));
  const std::string& path = *QD_TRY(pathOf(url));
  if (const FileProperty* const property = findFileProperty(key)) {
    return readFromFileSystem(url, path, *property, cached ? &std::get<FileSnapshot>(*cached) : nullptr);
  }
  if (ResourceProvider* const provider = providerOf(key)) return readFromProvider(url, *provider, key);
  return Value();
}

Result<Dictionary> resourceValues(const URL& url, std::span<const std::string> keys) {
  QD_TRY(pathOf(url));
  ResourceProvider* provider = nullptr;
  std::vector<std::string_view> unprepared;
  for (const std::string& key : keys) {
    ResourceProvider* const candidate = providerOf(key);
    // A value cached as absent counts as cached, so the provider is not asked for it again.
    if (!candidate || cachedResourceValue(url, key)) continue;
    provider = candidate;
    unprepared.push_back(key);
  }
  if (provider) QD_TRY(provider->prepareValues(url, unprepared));

  Dictionary values;
  for (const std::string& key : keys) values.set(key, QD_TRY(resourceValue(url, key)));
  return values;
}

Result<> setResourceValue(const URL& url, std::string_view key, const Value& value) {
  const std::string& path = *QD_TRY(pathOf(url));
  if (const FileProperty* const property = findFileProperty(key); property && property->write) {
    QD_TRY(property->write(path, value));
  } else if (ResourceProvider* const provider = providerOf(key)) {
    QD_TRY(provider->setValue(url, key, value));
  } else {
    return fail(Errno::NotSupported);
  }
  // Reached only after a successful write; a failed one leaves the cache as it was.
  url.resourceCache().erase(kSnapshotKey);
  forget(url, key);
  // Access follows from the permissions, but no provider property need say so, hence the explicit
  // calls.
  if (key == _kRBURLStatModeKey) {
    forget(url, HYURLIsReadableKey);
    forget(url, HYURLIsExecutableKey);
  }
  return {};
}

Result<> setResourceValues(const URL& url, const Dictionary& values) {
  // Stops at the first failure; values set before it stay set.
  for (const auto& entry : values) QD_TRY(setResourceValue(url, entry.first, entry.second));
  return {};
}

void setTemporaryResourceValue(const URL& url, std::string_view key, Value value) {
  url.resourceCache().store(key, std::move(value));
}

// Another thread may still be inside the former provider when this returns.
void setResourceProvider(ResourceProvider* provider) { currentProvider.store(provider, std::memory_order_release); }

}  // namespace quodra
