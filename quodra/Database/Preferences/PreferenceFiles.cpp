#include <quodra/Base/Defaults.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Preferences/PreferenceFiles.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kChangeNotification = _QDDefaults::preferencesFileChangeNotificationName();
constexpr size_t kLongestPath = 1023;

// One file and its contents. Readers are plain blocks of its queue; loads and changes are barriers.
class _QDPreferences {
 public:
  // Without a file the contents live in memory only.
  explicit _QDPreferences(const std::optional<URL>& file)
      : _file(_QDDefaults::sharedInstance().hasPersistentPreferences() ? file : std::nullopt),
        _queue(Queue::concurrent(format("com.zorvel.quodra.prefs-%p", static_cast<const void*>(this)))) {}

  const std::optional<URL>& file() const { return _file; }

  void read(FunctionRef<void(const Dictionary&)> block) {
    if (_queue.sync([&] { return isStale(); })) _queue.syncBarrier([&] { loadIfStale(); });
    _queue.sync([&] { block(_contents); });
  }

  Result<> change(FunctionRef<void(Dictionary&)> block) {
    return _queue.syncBarrier([&]() -> Result<> {
      loadIfStale();
      Dictionary changed = _contents;
      block(changed);
      if (changed == _contents) return {};
      _contents = std::move(changed);
      return save();
    });
  }

 private:
  bool isStale() const { return _file && _loadedStamp != _changes.stamp(); }

  void loadIfStale() {
    if (!isStale()) return;
    _loadedStamp = _changes.stamp();
    _contents = readDictionaryFile(_file->path()).value_or(Dictionary());
  }

  Result<> save() const {
    if (!_file) return {};
    QD_TRY(writePropertyListFile(_file->path(), _contents, PropertyListFormat::Binary, kPrivateFileMode));
    postSystemNotification(kChangeNotification);
    return {};
  }

  const std::optional<URL> _file;
  const Queue _queue;
  const NotificationCheck _changes{kChangeNotification};
  std::optional<uint64_t> _loadedStamp;
  Dictionary _contents;
};

bool MakeFolderThatIsParentOfURL(const URL& url) {
  if (url.path().size() > kLongestPath || _QDIsCurrentProcessSandboxed()) return false;
  return makeDirectories(std::string(deletingLastPathComponent(url.path())), kPrivateDirectoryMode).has_value();
}

// The handlers used to be in the plain file. They leave it only once the secure one has them.
void MigrateSecurePreferences(_QDPreferences& insecure, _QDPreferences& secure) {
  if (!secure.file() || fileExists(secure.file()->path()) || !MakeFolderThatIsParentOfURL(*secure.file())) return;
  const auto moveHandlers = [&](Dictionary& from) {
    const Result<> saved = secure.change([&](Dictionary& to) {
      if (!to.contains(kQDHandlersKey)) to.set(kQDHandlersKey, from[kQDHandlersKey]);
    });
    if (saved) from.erase(kQDHandlersKey);
  };
  insecure.change(moveHandlers).ignore();
}

struct PreferenceFiles {
  PreferenceFiles() { MigrateSecurePreferences(insecure, secure); }

  _QDPreferences insecure{_QDDefaults::sharedInstance().preferencesFileURL()};
  _QDPreferences secure{_QDDefaults::sharedInstance().securePeferencesFileURL()};
};

PreferenceFiles& files() {
  static auto& shared = *new PreferenceFiles;
  return shared;
}

}  // namespace

void _QDWithInsecurePreferences(FunctionRef<void(const Dictionary&)> read) { files().insecure.read(read); }
void _QDWithSecurePreferences(FunctionRef<void(const Dictionary&)> read) { files().secure.read(read); }

void _QDWithMutableInsecurePreferences(FunctionRef<void(Dictionary&)> change) {
  files().insecure.change(change).ignore();
}
void _QDWithMutableSecurePreferences(FunctionRef<void(Dictionary&)> change) { files().secure.change(change).ignore(); }

}  // namespace quodra
