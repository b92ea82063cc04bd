/*
 * Keeps a user's keychain items in one property list, with each value sealed under a key that has
 * a file of its own. Every operation goes through Keychain::locked, which takes a file lock, reads
 * and unseals the whole list into Contents, and runs a body on it. Operations that change
 * something then seal and write the whole list again. Nothing is cached between calls, so each one
 * sees what other processes have written.
 */
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileLock.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Keychain/Keychain.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr size_t kReferenceSize = 16;
// A list with another number, or with none, is refused as Unreadable, so raising this shuts out
// existing keychains unless readContents accepts both.
constexpr int64_t kFormatVersion = 1;

struct Contents {
  std::vector<KeychainItem> items;
  // Unset only when a keychain without items is read for a lookup. writeContents dereferences it
  // unchecked, so it needs Contents read with forWriting.
  std::optional<Bytes> key;
};

Value optionalInteger(const auto& value) { return value ? Value(static_cast<int64_t>(*value)) : Value(); }

// These names are the stored format and must match those in decodeAttributes. A new attribute also
// needs a line in KeychainAttributes::merge, or updates would ignore it.
Dictionary encodeAttributes(const KeychainAttributes& attributes) {
  return {
      {"label", attributes.label},
      {"account", attributes.account},
      {"service", attributes.service},
      {"description", attributes.itemDescription},
      {"group", attributes.accessGroup},
      {"accessible", optionalInteger(attributes.accessible)},
      {"keyClass", optionalInteger(attributes.keyClass)},
      {"permanent", attributes.permanent},
  };
}

// `last` must be the highest enumerator, with the values running from 0. If it is 2, then 0 to 2
// are accepted, while -1, 3 and a value of another kind give nullopt.
template <class Enumeration>
std::optional<Enumeration> enumerator(const Value& value, Enumeration last) {
  const auto number = value.is(Value::Kind::Signed) ? value.integer() : std::nullopt;
  if (!number || *number < 0 || *number > static_cast<int64_t>(last)) return std::nullopt;
  return static_cast<Enumeration>(*number);
}

// A number out of range or a flag of the wrong kind reads as absent, and does not make the item
// unreadable.
KeychainAttributes decodeAttributes(const Value& value) {
  return {
      .label = value["label"].copyString(),
      .account = value["account"].copyString(),
      .service = value["service"].copyString(),
      .itemDescription = value["description"].copyString(),
      .accessGroup = value["group"].copyString(),
      .accessible = enumerator(value["accessible"], KeychainAccessibility::AfterFirstUnlockThisDeviceOnly),
      .keyClass = enumerator(value["keyClass"], KeyClass::Public),
      .permanent = value["permanent"].is(Value::Kind::Boolean) ? value["permanent"].boolean() : std::nullopt,
  };
}

// The class must always be equal; the other fields count only if the match sets them. A match with
// just the account "ann" takes her items of that class for every service, but not an item that has
// no account.
bool matches(const KeychainItem& item, const KeychainMatch& match) {
  const auto same = [](const auto& wanted, const auto& actual) { return !wanted || wanted == actual; };
  return item.itemClass == match.itemClass && same(match.persistentReference, item.persistentReference) &&
         same(match.account, item.attributes.account) && same(match.service, item.attributes.service) &&
         same(match.keyClass, item.attributes.keyClass) && same(match.value, item.value);
}

// Generic passwords collide on account and service, whatever their values, and two absent accounts
// count as equal. Items of other classes collide on the value alone.
bool duplicates(const KeychainItem& item, const KeychainItem& other) {
  if (item.itemClass != other.itemClass) return false;
  if (item.itemClass == KeychainClass::GenericPassword) {
    return item.attributes.account == other.attributes.account && item.attributes.service == other.attributes.service;
  }
  return item.value == other.value;
}

Result<Bytes> readKey(const std::string& path, bool create) {
  // Asking for one byte more than a key has lets a file that is too long show up as a wrong size.
  if (auto bytes = readFile(path, kSealingKeySize + 1)) {
    if (bytes->size() != kSealingKeySize) return fail(KeychainStatus::Unreadable);
    return std::move(*bytes);
  } else if (!bytes.is(Errno::NoSuchFile) || !create) {
    return fail(bytes.error());
  }
  QD_TRY(makeDirectories(std::string(deletingLastPathComponent(path)), kPrivateDirectoryMode));
  Bytes key = randomBytes(kSealingKeySize);
  // The key is on file before anything is sealed with it. If the process stops in between, the
  // next write finds this key and uses it.
  QD_TRY(writeFileAtomically(path, key, kPrivateFileMode));
  return key;
}

Result<Contents> readContents(const std::string& path, const std::string& keyPath, bool forWriting) {
  Contents contents;
  auto bytes = readFile(path);
  if (!bytes) {
    if (!bytes.is(Errno::NoSuchFile)) return fail(bytes.error());
    // A lookup in a keychain that does not exist yet finds no items and creates no key.
    if (forWriting) contents.key = QD_TRY(readKey(keyPath, true));
    return contents;
  }
  const Value root = QD_TRY(readPropertyList(*bytes));
  if (root["Version"].integer() != kFormatVersion) return fail(KeychainStatus::Unreadable);
  const Array& items = root["Items"].elements();
  if (items.empty()) {
    if (forWriting) contents.key = QD_TRY(readKey(keyPath, true));
    return contents;
  }
  // Never creates a key here, since a new one could not open the values already sealed. A lost key
  // is therefore an error.
  contents.key = QD_TRY(readKey(keyPath, false));
  for (const Value& entry : items) {
    const Data* reference = entry["Reference"].data();
    const Data* sealed = entry["Sealed"].data();
    const auto itemClass = enumerator(entry["Class"], KeychainClass::GenericPassword);
    // One bad entry fails the whole read. If it were skipped, the next write would drop it from
    // the file for good, as writers store only what was read.
    if (!reference || !sealed || !itemClass) return fail(KeychainStatus::Unreadable);
    auto value = unseal(*contents.key, *sealed, *reference);
    if (!value) return fail(KeychainStatus::Unreadable);
    contents.items.push_back({*itemClass, *reference, decodeAttributes(entry["Attributes"]), std::move(*value)});
  }
  return contents;
}

// Seals every value anew, including unchanged ones, each with its item's reference, which
// readContents must hand to unseal again.
Result<> writeContents(const std::string& path, const Contents& contents) {
  Array items;
  for (const KeychainItem& item : contents.items) {
    items.push_back(Dictionary{
        {"Class", static_cast<int64_t>(item.itemClass)},
        {"Reference", item.persistentReference},
        {"Attributes", encodeAttributes(item.attributes)},
        {"Sealed", Data(seal(*contents.key, item.value, item.persistentReference))},
    });
  }
  const Bytes bytes =
      QD_TRY(writePropertyList(Dictionary{{"Version", kFormatVersion}, {"Items", items}}, PropertyListFormat::Binary));
  return writeFileAtomically(path, bytes, kPrivateFileMode);
}

}  // namespace

// An absent change leaves the field alone, so a merge can replace an attribute but not clear it.
void KeychainAttributes::merge(const KeychainAttributes& changes) {
  const auto take = [](auto& field, const auto& change) {
    if (change) field = change;
  };
  take(label, changes.label);
  take(account, changes.account);
  take(service, changes.service);
  take(itemDescription, changes.itemDescription);
  take(accessGroup, changes.accessGroup);
  take(accessible, changes.accessible);
  take(keyClass, changes.keyClass);
  take(permanent, changes.permanent);
}

Result<Keychain> Keychain::ofCurrentUser() {
  const std::string folder = QD_TRY(makeUserDirectory(deletingLastPathComponent(kKeychainPath)));
  const std::string home = QD_TRY(userDirectory());
  std::string keyPath(kDefaultKeychainKeyPath);
  if (auto setting = deviceSetting(kKeychainKeySetting).copyString(); setting && !setting->empty()) keyPath = *setting;
  // A path with a leading slash is one of the device, and any other is taken from the user's home:
  // "/a/key" goes through devicePath, "a/key" ends up under home. front() needs a path that is not
  // empty, which is why an empty setting is passed over above.
  keyPath = keyPath.front() == '/' ? devicePath(keyPath) : appendingPathComponent(home, keyPath);
  return Keychain(appendingPathComponent(folder, lastPathComponent(kKeychainPath)), std::move(keyPath));
}

// The lock is held from before the read until the body returns, so reading, changing and writing
// are one step to other processes. It is on a file of its own because a write replaces the
// keychain file. A body that calls writeContents must pass true for `writes`. Failures before the
// body are turned into its own result type.
template <class Body>
auto Keychain::locked(bool writes, Body&& body) const {
  using Returned = decltype(body(std::declval<Contents&>()));
  auto lock = FileLock::acquire(_path + ".lock");
  if (!lock) return Returned(fail(lock.error()));
  auto contents = readContents(_path, _keyPath, writes);
  if (!contents) return Returned(fail(contents.error()));
  return body(*contents);
}

Result<Data> Keychain::add(KeychainClass itemClass, KeychainAttributes attributes, Bytes value) const {
  return locked(true, [&](Contents& contents) -> Result<Data> {
    KeychainItem item{itemClass, Data(randomBytes(kReferenceSize)), std::move(attributes), std::move(value)};
    for (const KeychainItem& other : contents.items) {
      if (duplicates(item, other)) return fail(KeychainStatus::DuplicateItem);
    }
    // Copied, not moved, because the reference is still needed for the answer.
    contents.items.push_back(item);
    QD_TRY(writeContents(_path, contents));
    return item.persistentReference;
  });
}

Result<std::vector<KeychainItem>> Keychain::find(const KeychainMatch& match) const {
  return locked(false, [&](Contents& contents) -> Result<std::vector<KeychainItem>> {
    std::vector<KeychainItem> found;
    for (KeychainItem& item : contents.items) {
      // Moving the items out is fine only because a lookup never writes these contents back.
      if (matches(item, match)) found.push_back(std::move(item));
    }
    if (found.empty()) return fail(KeychainStatus::ItemNotFound);
    return found;
  });
}

Result<> Keychain::update(const KeychainMatch& match, const KeychainAttributes& changes,
                          std::optional<Bytes> value) const {
  return locked(true, [&](Contents& contents) -> Result<> {
    bool found = false;
    for (KeychainItem& item : contents.items) {
      // Every item that matches is changed, not just the first.
      if (!matches(item, match)) continue;
      found = true;
      item.attributes.merge(changes);
      if (value) item.value = *value;
    }
    // Checked before writing, so an update that matches nothing leaves the file untouched.
    if (!found) return fail(KeychainStatus::ItemNotFound);
    return writeContents(_path, contents);
  });
}

Result<> Keychain::remove(const KeychainMatch& match) const {
  return locked(true, [&](Contents& contents) -> Result<> {
    const size_t before = contents.items.size();
    std::erase_if(contents.items, [&](const KeychainItem& item) { return matches(item, match); });
    // The size shows whether anything went: with 5 items and 2 matches, 3 are written back, and
    // with no match 5 equals 5 and nothing is written. Removing the last item leaves an empty
    // list, and the key stays for the next add.
    if (contents.items.size() == before) return fail(KeychainStatus::ItemNotFound);
    return writeContents(_path, contents);
  });
}

}  // namespace quodra
