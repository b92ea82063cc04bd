#include <algorithm>
#include <mutex>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Bundles/Localizations.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kLocalizationExtension = "lproj";

// A value that is worked out at its first use, by one thread.
template <class T>
class ReadOnce {
 public:
  template <class Read>
  const T& get(Read read) {
    std::call_once(_once, [&] { _value = read(); });
    return _value;
  }

 private:
  std::once_flag _once;
  T _value;
};

std::string joinedWithExtension(std::string_view name, std::string_view extension) {
  return std::string(name).append(extension.empty() ? "" : ".").append(extension);
}

// Names come from property lists, so they are checked before they become part of a path.
std::optional<URL> existingFile(std::string_view bundlePath, std::string_view relativePath) {
  if (!isContainedRelativePath(relativePath)) return std::nullopt;
  const std::string path = appendingPathComponent(bundlePath, relativePath);
  const auto status = fileStatus(path, Links::Follow);
  if (!status) return std::nullopt;
  return URL::file(path, S_ISDIR(status->st_mode));
}

std::optional<URL> localizedFile(std::string_view bundlePath, std::string_view file, std::string_view localization) {
  if (!isContainedRelativePath(file)) return std::nullopt;
  return existingFile(bundlePath,
                      appendingPathComponent(joinedWithExtension(localization, kLocalizationExtension), file));
}

std::vector<std::string> namesIn(const std::string& directory) {
  return listDirectory(directory).value_or(std::vector<std::string>());
}

// The innermost bundle that this thread keeps open.
thread_local constinit const Bundle::KeptOpen* tKeptOpen = nullptr;

}  // namespace

// A bundle opened by its path makes its URL when it is first asked for: many are opened only to learn that they are
// still there.
struct Bundle::State {
  explicit State(std::string_view path) : path(path) {}
  explicit State(URL directoryURL) : givenURL(std::move(directoryURL)) {}

  const URL& url() {
    return givenURL ? *givenURL : *madeURL.get([&] { return std::optional(URL::file(path, true)); });
  }

  // The names in the directory, read from `directory` while it is open.
  std::vector<std::string> names() {
    std::unique_lock lock(directoryMutex);
    FileDescriptor opened = std::exchange(directory, FileDescriptor());
    lock.unlock();
    if (!opened) return namesIn(url().path());
    return listOpenedDirectory(std::move(opened)).value_or(std::vector<std::string>());
  }

  const std::optional<URL> givenURL;
  const std::string path;
  ReadOnce<std::optional<URL>> madeURL;
  std::mutex directoryMutex;
  FileDescriptor directory;
  ReadOnce<Dictionary> info;
  ReadOnce<std::vector<std::string>> localizations;
  ReadOnce<std::vector<std::string>> preferredLocalizations;
};

Bundle::Bundle(std::string_view path) : _state(std::make_shared<State>(path)) {}
Bundle::Bundle(const URL& directoryURL) : _state(std::make_shared<State>(directoryURL)) {}

std::optional<Bundle> Bundle::open(const URL& url) {
  const auto path = url.fileSystemPath();
  if (!path) return std::nullopt;
  // A bundle that is kept open was found to be a directory when it was opened.
  if (const Bundle* kept = findKeptOpen(*path)) return *kept;
  if (!directoryExists(*path)) return std::nullopt;
  return Bundle(*path);
}

Bundle Bundle::atDirectory(std::string_view path) { return Bundle(path); }

Bundle Bundle::atDirectory(const URL& url) {
  return url.isFileURL() && url.hasDirectoryPath() ? Bundle(url) : Bundle(url.path());
}

Bundle Bundle::atDirectory(const URL& url, FileDescriptor directory) {
  Bundle bundle = atDirectory(url);
  bundle._state->directory = std::move(directory);
  return bundle;
}

std::optional<Bundle> Bundle::keptOpen(const URL& url) {
  const auto path = url.fileSystemPath();
  const Bundle* kept = path ? findKeptOpen(*path) : nullptr;
  return kept ? std::optional(*kept) : std::nullopt;
}

std::optional<Bundle> Bundle::keptOpenAt(std::string_view path) {
  const Bundle* kept = findKeptOpen(path);
  return kept ? std::optional(*kept) : std::nullopt;
}

bool Bundle::isKeptOpen() const {
  for (const KeptOpen* kept = tKeptOpen; kept; kept = kept->_outer) {
    if (kept->_bundle._state == _state) return true;
  }
  return false;
}

const Bundle* Bundle::findKeptOpen(std::string_view path) {
  for (const KeptOpen* kept = tKeptOpen; kept; kept = kept->_outer) {
    if (kept->_bundle.path() == path) return &kept->_bundle;
  }
  return nullptr;
}

Bundle::KeptOpen::KeptOpen(Bundle bundle) : _bundle(std::move(bundle)), _outer(tKeptOpen) { tKeptOpen = this; }

Bundle::KeptOpen::~KeptOpen() { tKeptOpen = _outer; }

const Bundle& Bundle::main() {
  static const auto& bundle = *new Bundle(deletingLastPathComponent(readSymbolicLink("/proc/self/exe").value_or("/")));
  return bundle;
}

std::optional<URL> Bundle::urlHoldingExecutable(const URL& executable) {
  const auto bundle = open(executable.deletingLastPathComponent());
  if (!bundle) return std::nullopt;
  return bundle->url();
}

std::vector<Bundle> Bundle::inDirectory(const URL& directory, std::string_view extension) {
  std::vector<Bundle> bundles;
  for (const std::string& name : namesIn(directory.fileSystemPath().value_or(""))) {
    if (!extension.empty() && !equalIgnoringASCIICase(pathExtension(name), extension)) continue;
    if (auto bundle = open(directory.appendingPathComponent(name))) bundles.push_back(*std::move(bundle));
  }
  return bundles;
}

const URL& Bundle::url() const { return _state->url(); }

const std::string& Bundle::path() const { return url().path(); }

const Dictionary& Bundle::infoDictionary() const {
  return _state->info.get(
      [&] { return readDictionaryFile(appendingPathComponent(path(), "Info.plist")).value_or(Dictionary()); });
}

std::optional<std::string> Bundle::infoString(std::string_view key) const { return infoDictionary()[key].copyString(); }

std::optional<URL> Bundle::executableURL() const {
  const std::string bundleName(deletingPathExtension(url().lastPathComponent()));
  auto executable = existingFile(path(), infoString(kRBBundleExecutableKey).value_or(bundleName));
  if (executable && executable->hasDirectoryPath()) return std::nullopt;
  return executable;
}

const std::vector<std::string>& Bundle::localizations() const {
  return _state->localizations.get(
      [&] { return localizations(infoDictionary()[kRBBundleLocalizationsKey].strings()); });
}

std::vector<std::string> Bundle::localizations(std::span<const std::string> declared) const {
  std::vector<std::string> found;
  for (const std::string& name : _state->names()) {
    if (pathExtension(name) == kLocalizationExtension) found.emplace_back(deletingPathExtension(name));
  }
  for (const std::string& name : declared) {
    if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
  }
  return found;
}

const std::vector<std::string>& Bundle::preferredLocalizations() const {
  return _state->preferredLocalizations.get([&] {
    if (localizations().empty()) return preferredLanguages();
    return chooseLocalizations(localizations(), preferredLanguages(),
                               infoString(kRBBundleDevelopmentRegionKey).value_or(""));
  });
}

std::optional<URL> Bundle::resourceURL(std::string_view name, std::string_view type) const {
  const std::string file = joinedWithExtension(name, type);
  if (auto found = existingFile(path(), file)) return found;
  for (const std::string& localization : preferredLocalizations()) {
    if (auto found = localizedFile(path(), file, localization)) return found;
  }
  return std::nullopt;
}

std::optional<URL> Bundle::resourceURL(std::string_view name, std::string_view type,
                                       std::string_view localization) const {
  const std::string file = joinedWithExtension(name, type);
  if (auto found = localizedFile(path(), file, localization)) return found;
  return existingFile(path(), file);
}

std::optional<std::string> Bundle::localizedString(std::string_view key, std::string_view table) const {
  for (const std::string& localization : preferredLocalizations()) {
    const auto file = resourceURL(table, kStringsTableType, localization);
    if (!file) continue;
    const auto strings = readDictionaryFile(file->path());
    if (strings && (*strings)[key].string()) return (*strings)[key].copyString();
  }
  return std::nullopt;
}

}  // namespace quodra
