#include <mutex>

#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Notifications/SystemNotifications.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using namespace restrictionKeys;

constexpr std::string_view kFileSuffix = ".plist";

std::vector<Dictionary> readClients() {
  const std::string directory = devicePath(kRestrictionsDirectory);
  std::vector<Dictionary> clients;
  for (const std::string& name : listDirectory(directory).value_or(std::vector<std::string>())) {
    if (!name.ends_with(kFileSuffix)) continue;
    if (auto client = readDictionaryFile(appendingPathComponent(directory, name))) {
      clients.push_back(std::move(*client));
    } else {
      QD_LOG_ERROR(kPlatformLog, "Ignoring the restrictions in %@: %@", name, client.error());
    }
  }
  return clients;
}

struct LastReading {
  const NotificationCheck changes{kRestrictionsChangedNotification};
  std::mutex mutex;
  uint64_t stamp = 0;
  std::shared_ptr<const EffectiveRestrictions> restrictions;
};

LastReading& lastReading() {
  static auto& reading = *new LastReading;
  return reading;
}

IdentifierSet identifiersIn(const Value& list) {
  const std::vector<std::string> identifiers = list.strings();
  return {identifiers.begin(), identifiers.end()};
}

}  // namespace

std::shared_ptr<const EffectiveRestrictions> EffectiveRestrictions::current() {
  LastReading& last = lastReading();
  const std::lock_guard lock(last.mutex);
  const uint64_t stamp = last.changes.stamp();
  if (last.restrictions && stamp == last.stamp) return last.restrictions;

  last.stamp = stamp;
  std::vector<Dictionary> clients = readClients();
  if (!last.restrictions || clients != last.restrictions->_clients) {
    last.restrictions = std::make_shared<const EffectiveRestrictions>(std::move(clients));
  }
  return last.restrictions;
}

uint64_t EffectiveRestrictions::changeStamp() { return lastReading().changes.stamp(); }

void EffectiveRestrictions::invalidate() {
  const std::lock_guard lock(lastReading().mutex);
  lastReading().restrictions = nullptr;
}

IdentifierSet EffectiveRestrictions::unionOf(std::string_view key) const {
  IdentifierSet all;
  for (const Dictionary& client : _clients) all.merge(identifiersIn(client[key]));
  return all;
}

IdentifierSet EffectiveRestrictions::unionWithoutRemoved(std::string_view key) const {
  IdentifierSet all = unionOf(key);
  for (const std::string& removed : removedSystemApplications()) all.erase(removed);
  return all;
}

std::optional<IdentifierSet> EffectiveRestrictions::allowedApplications() const {
  std::optional<IdentifierSet> allowed;
  for (const Dictionary& client : _clients) {
    if (!client[kAllowedApplications].array()) continue;
    const IdentifierSet listed = identifiersIn(client[kAllowedApplications]);
    if (!allowed) allowed = listed;
    std::erase_if(*allowed, [&](const std::string& identifier) { return !listed.contains(identifier); });
  }
  return allowed;
}

IdentifierSet EffectiveRestrictions::blockedApplications() const { return unionWithoutRemoved(kBlockedApplications); }

IdentifierSet EffectiveRestrictions::restrictedApplications() const {
  return unionWithoutRemoved(kRestrictedApplications);
}

IdentifierSet EffectiveRestrictions::removedSystemApplications() const { return unionOf(kRemovedSystemApplications); }

std::optional<int64_t> EffectiveRestrictions::maximumRating() const {
  std::optional<int64_t> lowest;
  for (const Dictionary& client : _clients) {
    const std::optional<int64_t> rating = client[kMaximumRating].integer();
    if (rating && (!lowest || *rating < *lowest)) lowest = rating;
  }
  return lowest;
}

std::optional<bool> EffectiveRestrictions::boolean(std::string_view key) const {
  const bool restricting = key == kForceLimitedAdTracking;
  std::optional<bool> answer;
  for (const Dictionary& client : _clients) {
    if (client[key].isNumber() && answer != restricting) answer = client[key].boolean();
  }
  return answer;
}

bool EffectiveRestrictions::isOpenInRestricted() const {
  return boolean(kAllowOpenFromManaged) == false || boolean(kAllowOpenToManaged) == false;
}

std::vector<std::string> EffectiveRestrictions::allowedOpenInTargets(std::vector<std::string> targets,
                                                                     std::string_view source,
                                                                     bool accountIsManaged) const {
  const IdentifierSet managed = unionOf(kManagedApplications);
  const bool isFromManaged = accountIsManaged || managed.contains(source);
  if (boolean(isFromManaged ? kAllowOpenFromManaged : kAllowOpenToManaged) == false) {
    std::erase_if(targets, [&](const std::string& target) {
      return target != source && managed.contains(target) != isFromManaged;
    });
  }
  return targets;
}

Result<> applyRestrictions(std::string_view client, const Dictionary& restrictions) {
  if (!isSinglePathComponent(client)) return fail(Errno::InvalidArgument);
  const std::string directory = QD_TRY(makeDeviceDirectory(kRestrictionsDirectory));
  const std::string path = appendingPathComponent(directory, client).append(kFileSuffix);
  QD_TRY(writePropertyListFile(path, restrictions, PropertyListFormat::XML));
  postSystemNotification(kRestrictionsChangedNotification);
  return {};
}

}  // namespace quodra
