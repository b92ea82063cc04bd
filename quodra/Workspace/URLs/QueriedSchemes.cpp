#include <algorithm>

#include <quodra/Base/Logs.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/URLs/QueriedSchemes.h>

namespace quodra {
namespace {

constexpr Seconds kWriteDelay{1.0};

void store(const Dictionary& map, const std::string& path) {
  const Result<Bytes> contents = writePropertyList(map, PropertyListFormat::Binary);
  if (!contents) return QD_LOG_ERROR(kDefaultLog, "Could not serialize qdd-schemes file: %@", contents.error());
  Result<> written = makeDirectories(std::string(deletingLastPathComponent(path)), kPrivateDirectoryMode);
  if (written) written = writeFileAtomically(path, *contents, kPrivateFileMode);
  if (!written) QD_LOG_ERROR(kDefaultLog, "Could not store qdd-schemes file at %@: %@", path, written.error());
}

}  // namespace

QueriedSchemes::QueriedSchemes(std::string path) : _path(std::move(path)), _canOpenURLsMap(copySchemesMap()) {}

QueriedSchemes::SchemesMap QueriedSchemes::copySchemesMap() const {
  SchemesMap map;
  if (const Result<Dictionary> stored = readDictionaryFile(_path)) {
    for (const auto& [application, schemes] : *stored) map.emplace(application, schemes.strings());
  } else if (fileExists(_path)) {
    QD_LOG_ERROR(kDefaultLog, "Scheme mapping file appears to be corrupt, creating new file.");
  } else {
    QD_LOG_NOTICE(kDefaultLog, "Scheme mapping file does not exist, creating file.");
  }
  return map;
}

// Checking and recording are one barrier, or queries made side by side could pass the quota together.
bool QueriedSchemes::admit(const std::string& application, const std::string& scheme) {
  return _canOpenURLsMapQueue.syncBarrier([&] {
    std::vector<std::string>& asked = _canOpenURLsMap[application];
    if (std::find(asked.begin(), asked.end(), scheme) != asked.end()) {
      QD_LOG_DEBUG(kDefaultLog, "QDTesting: app %@ has previously asked about %@, allowing", application, scheme);
      return true;
    }
    if (asked.size() >= kQuota) {
      QD_LOG_DEBUG(kDefaultLog, "QDTesting: app %@ has exceeded their schemes quota. Schemes queried:\n%@", application,
                   asked);
      return false;
    }
    if (asked.empty()) {
      QD_LOG_DEBUG(kDefaultLog,
                   "QDTesting: app %@ has not asked about any schemes before %@, creating map and allowing",
                   application, scheme);
    } else {
      QD_LOG_DEBUG(kDefaultLog, "QDTesting: app %@ has only asked about %d schemes, adding %@ and allowing",
                   application, asked.size(), scheme);
    }
    asked.push_back(scheme);
    writeSchemesMap();
    return true;
  });
}

void QueriedSchemes::forget(std::string application) {
  _canOpenURLsMapQueue.asyncBarrier([this, application = std::move(application), transaction = Transaction()] {
    if (_canOpenURLsMap.erase(application)) writeSchemesMap();
  });
}

void QueriedSchemes::writeSchemesMap() {
  _QDDispatchCoalescedAfterDelay(_saveFlag, _canOpenURLsMapQueue, kWriteDelay, [this] {
    Dictionary map;
    for (const auto& [application, schemes] : _canOpenURLsMap) map.set(application, Value::arrayOf(schemes));
    store(map, _path);
  });
}

}  // namespace quodra
