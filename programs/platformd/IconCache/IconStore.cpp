/*
 * Keeps icon files in one folder and, in a property list outside the icon folder's own listing,
 * the salt and the chosen icon names. open() prepares both before anyone else can reach the store,
 * and removes icons that a new salt or another system build has made stale. After that one mutex
 * guards the state, the files and the per-user accounts, so that a file and its entry in an
 * account change together. Only users who are not trusted have an account, which lasts from their
 * first client to their last.
 */
#include <programs/platformd/IconCache/IconStore.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Icons/IconCacheLayout.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra::platformd {
namespace {

constexpr std::string_view kStateFileName = "IconCacheState.plist";
constexpr std::string_view kSaltKey = "Salt";
constexpr std::string_view kAlternateNamesKey = "AlternateNames";

// Both writers of the state come through here, so the file that holds the salt gets the private
// mode each time.
Result<> writeState(const std::string& path, const Dictionary& state) {
  return writePropertyListFile(path, state, PropertyListFormat::Binary, kPrivateFileMode);
}

}  // namespace

Result<std::shared_ptr<IconStore>> IconStore::open() {
  const std::string folder = QD_TRY(iconCache::folderPath());
  QD_TRY(makeDirectories(folder));

  const std::string statePath = appendingPathComponent(QD_TRY(iconCache::containerPath()), kStateFileName);
  Dictionary state = readDictionaryFile(statePath).value_or(Dictionary());
  // An unreadable file and a salt that is not a string both count as no salt. The constructor
  // relies on the one set below.
  const bool hadSalt = state[kSaltKey].string();
  if (!hadSalt) {
    state.set(kSaltKey, UUID::random().string());
    QD_TRY(writeState(statePath, state));
  }

  const auto store = std::make_shared<IconStore>(folder, statePath, std::move(state));
  // Files named with a lost salt would escape a later removal by bundle, which looks for prefixes
  // made with the current one.
  if (!hadSalt) QD_TRY(store->removeIcons(std::nullopt));
  QD_TRY(store->dropIconsOfAnotherBuild());
  return store;
}

// `state` must hold a string under the salt's key. The salt is read before `state` is moved from
// because _salt is declared before _state, and that order must stay.
IconStore::IconStore(std::string folder, std::string statePath, Dictionary state)
    : _folder(std::move(folder)),
      _statePath(std::move(statePath)),
      _salt(*state[kSaltKey].string()),
      _state(std::move(state)) {}

Result<> IconStore::dropIconsOfAnotherBuild() {
  const std::string path = appendingPathComponent(_folder, iconCache::kSystemVersionFileName);
  const std::string build = deviceFact(kBuildVersionFact).copyString().value_or("");
  if (const Result<Bytes> stored = readFile(path); stored && asText(*stored) == build) return {};
  QD_TRY(removeIcons(std::nullopt));
  // The build is recorded only after the removal has succeeded, so a failed removal is tried again
  // at the next open().
  return writeFileAtomically(path, build);
}

Result<Data> IconStore::addIcon(uid_t user, const std::string& fileName, FunctionRef<Result<Bytes>()> read) {
  if (!iconCache::isFileName(fileName)) return fail(Errno::InvalidArgument);
  const std::lock_guard lock(_mutex);
  // Null means a trusted user, who has no account and no limits. The pointer stays good below,
  // since forgetIcon() erases icons but no accounts.
  Holding* holding = isTrustedUser(user) ? nullptr : &_holdings[user];
  // Replacing a file the user already holds is allowed at the limit: with 1024 icons held, a known
  // name passes and a new one fails before anything is read.
  if (holding && !holding->icons.contains(fileName) && holding->icons.size() >= kMostIconsPerUser)
    return fail(Errno::QuotaExceeded);
  const Data icon = QD_TRY(read());
  if (holding) {
    const auto held = holding->icons.find(fileName);
    const size_t replaced = held == holding->icons.end() ? 0 : held->second;
    // The size being replaced is taken off first. With 33,000,000 bytes held, swapping a
    // 600,000-byte icon for one of 1,000,000 gives 33,400,000, which is within the 33,554,432
    // allowed.
    if (holding->bytes - replaced + icon.size() > kMostBytesPerUser) return fail(Errno::QuotaExceeded);
  }
  QD_TRY(writeFileAtomically(appendingPathComponent(_folder, fileName), icon));
  // This comes after the write, so a failed write leaves the accounts alone, and before emplace(),
  // which would not overwrite an old size. It also takes the file from another user's account.
  forgetIcon(fileName);
  if (holding) {
    holding->icons.emplace(fileName, icon.size());
    holding->bytes += icon.size();
  }
  return icon;
}

// The caller holds the lock. The search can stop at the first match because addIcon() clears a
// name from the accounts before entering it again.
void IconStore::forgetIcon(std::string_view fileName) {
  for (auto& [user, holding] : _holdings) {
    if (const auto held = holding.icons.find(fileName); held != holding.icons.end()) {
      holding.bytes -= held->second;
      holding.icons.erase(held);
      return;
    }
  }
}

void IconStore::userArrived(uid_t user) {
  if (isTrustedUser(user)) return;
  const std::lock_guard lock(_mutex);
  ++_holdings[user].clients;
}

void IconStore::userLeft(uid_t user) {
  if (isTrustedUser(user)) return;
  const std::lock_guard lock(_mutex);
  const auto holding = _holdings.find(user);
  // With two clients the first departure lowers the count to 1 and returns, and the second reaches
  // 0 and goes on to remove the icons.
  if (holding == _holdings.end() || --holding->second.clients > 0) return;
  for (const auto& [name, size] : holding->second.icons) {
    const Result<> removed = removeFile(appendingPathComponent(_folder, name));
    if (!removed && !removed.is(Errno::NoSuchFile))
      QD_LOG_ERROR(kPlatformLog, "Could not remove the icon %@ of a user who has gone: %@", name,
                   removed.error().localizedDescription());
  }
  _holdings.erase(holding);
}

Result<> IconStore::removeIcons(const std::optional<std::string>& bundleIdentifier) {
  // A client that started while the service was away names its files without the salt.
  const std::string salted = iconCache::filePrefix(bundleIdentifier, _salt);
  const std::string unsalted = iconCache::filePrefix(bundleIdentifier, std::nullopt);

  const std::lock_guard lock(_mutex);
  for (const std::string& name : QD_TRY(listDirectory(_folder))) {
    // Without a bundle, only names that have the form of an icon file go, and other files in the
    // folder stay.
    const bool goes =
        bundleIdentifier ? name.starts_with(salted) || name.starts_with(unsalted) : iconCache::isFileName(name);
    if (!goes) continue;
    QD_TRY(removeFile(appendingPathComponent(_folder, name)));
    // Forgetting each file as it goes keeps the accounts right even if a later removal fails and
    // ends the loop.
    forgetIcon(name);
  }
  return {};
}

std::optional<std::string> IconStore::alternateName(std::string_view identifier) const {
  const std::lock_guard lock(_mutex);
  return _state[kAlternateNamesKey][identifier].copyString();
}

Result<> IconStore::setAlternateName(std::string_view identifier, const std::optional<std::string>& name) {
  const std::lock_guard lock(_mutex);
  Dictionary names = _state[kAlternateNamesKey].entries();
  names.set(identifier, name);
  Dictionary state = _state;
  state.set(kAlternateNamesKey, std::move(names));
  QD_TRY(writeState(_statePath, state));
  // Memory changes only after the write has succeeded, so a failed write leaves the old choices in
  // force.
  _state = std::move(state);
  return {};
}

}  // namespace quodra::platformd
