#include <atomic>
#include <map>
#include <vector>

#include <quodra/Hollin/ZorvelIDAuthentication/AccountsLog.h>
#include <quodra/Hollin/ZorvelIDAuthentication/KeychainItems.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ValueFormatting.h>
#include <quodra/Platform/Keychain/Keychain.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

std::atomic<bool> storageIsPersistent{true};

const Queue& keychainQueue() {
  static const Queue queue = Queue::serial("KeychainDispatchQueue");
  return queue;
}

// Touched only on the keychain queue.
struct MemoryStores {
  std::vector<std::pair<Data, Key>> keys;
  std::map<Bytes, std::string> passwords;
};

MemoryStores& memory() {
  static auto* stores = new MemoryStores;
  return *stores;
}

Data newMemoryReference() {
  const UUID uuid = UUID::random();
  return Data::copy(uuid.bytes);
}

// The status of a failed keychain call, for the logs.
int statusOf(const Error& error) { return error.code(); }

Result<Keychain> keychain() { return Keychain::ofCurrentUser(); }

std::string describe(const KeychainMatch& match) {
  constexpr std::string_view kClassNames[] = {"key", "certificate", "password"};
  return asString(Value(Dictionary{
      {"class", kClassNames[static_cast<int>(match.itemClass)]},
      {"persistentRef", match.persistentReference},
      {"account", match.account},
      {"service", match.service},
  }));
}

std::string describe(const KeychainAttributes& attributes) {
  return asString(Value(Dictionary{
      {"label", attributes.label},
      {"accessGroup", attributes.accessGroup},
      {"accessible", attributes.accessible ? Value(static_cast<int64_t>(*attributes.accessible)) : Value()},
  }));
}

std::optional<Data> findReference(const Keychain& chain, const KeychainMatch& match, Result<>* status = nullptr) {
  auto found = chain.find(match);
  if (!found) {
    if (status) *status = fail(found.error());
    return std::nullopt;
  }
  return found->front().persistentReference;
}

std::optional<Key> keyFrom(const KeychainItem& item) {
  const KeyClass stored = item.attributes.keyClass.value_or(KeyClass::Private);
  if (auto key = Key::fromDER(item.value, stored)) return key;
  return Key::fromDER(item.value, stored == KeyClass::Private ? KeyClass::Public : KeyClass::Private);
}

// Adds a key or a certificate, or updates the item that already holds it.
bool addObject(const Keychain& chain, KeychainClass itemClass, std::optional<KeyClass> keyClass, const Bytes& value,
               KeychainAttributes attributes, const KeychainAttributes& updates, std::optional<Data>* reference,
               std::string_view label, const char* operation) {
  const KeychainMatch holding{.itemClass = itemClass, .keyClass = keyClass, .value = value};
  if (auto remembered = findReference(chain, holding)) {
    const KeychainMatch byReference{.itemClass = itemClass, .persistentReference = remembered};
    auto updated = chain.update(byReference, updates, std::nullopt);
    if (updated) {
      if (reference) *reference = remembered;
      return true;
    }
    ZORVELID_LOG_FOR(operation, kLogNotice, "SetItemUpdate(", describe(byReference), ", attrs=", describe(updates),
                     " err=", std::to_string(statusOf(updated.error())), " so deleting and re-adding item.");
    chain.remove(byReference).ignore();
  }
  auto added = chain.add(itemClass, attributes, value);
  if (!added && itemClass == KeychainClass::Key && added.error().is(KeychainStatus::DuplicateItem)) {
    if (chain.remove(holding)) added = chain.add(itemClass, attributes, value);
  }
  if (!added) {
    if (itemClass == KeychainClass::Certificate) {
      ZORVELID_LOG_FOR(operation, kLogError, "Certificate ", std::string(label),
                       " not added to keychain; err=", std::to_string(statusOf(added.error())));
    }
    return false;
  }
  if (reference) *reference = *added;
  return true;
}

std::string accountText(std::optional<std::string_view> text) { return text ? std::string(*text) : std::string(); }

}  // namespace

bool getZorvelIDKeychainStorageIsPersistent() { return storageIsPersistent; }
void setZorvelIDKeychainStorageIsPersistent(bool persistent) { storageIsPersistent = persistent; }

bool addKeyToKeychain(std::optional<std::string_view> accountName, std::optional<std::string_view> kind,
                      const std::optional<Key>& key, std::optional<Data>* reference) {
  if (!key) return false;
  const char* operation = __func__;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) {
      Data made = newMemoryReference();
      memory().keys.emplace_back(made, *key);
      if (reference) *reference = made;
      return true;
    }
    auto chain = keychain();
    if (!chain) return false;
    const bool isPrivate = !kind || *kind == kZorvelIDPrivateKeyKind;
    const KeychainAttributes updates{
        .label = format("Zorvel ID %@ %@", accountText(accountName), accountText(kind)),
        .accessGroup = std::string(kZorvelIDKeychainAccessGroup),
        .accessible = isPrivate ? KeychainAccessibility::AfterFirstUnlock : KeychainAccessibility::Always,
        .permanent = true,
    };
    KeychainAttributes attributes = updates;
    attributes.keyClass = isPrivate ? KeyClass::Private : KeyClass::Public;
    return addObject(*chain, KeychainClass::Key, attributes.keyClass, key->der(), attributes, updates, reference, {},
                     operation);
  });
}

bool removeKeyFromKeychainGivenPersistentRef(const std::optional<Data>& reference) {
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) {
      return std::erase_if(memory().keys, [&](const auto& entry) { return entry.first == *reference; }) > 0;
    }
    auto chain = keychain();
    return chain && chain->remove({.itemClass = KeychainClass::Key, .persistentReference = reference}).has_value();
  });
}

bool copyPersistentReferenceForKey(const std::optional<Key>& key, std::optional<Data>* reference) {
  if (!key) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) {
      for (const auto& [stored, object] : memory().keys) {
        if (object == *key) {
          if (reference) *reference = stored;
          return true;
        }
      }
      return false;
    }
    auto chain = keychain();
    if (!chain) return false;
    auto found = findReference(*chain, {.itemClass = KeychainClass::Key, .value = key->der()});
    if (found && reference) *reference = found;
    return found.has_value();
  });
}

bool copyKeyFromKeychainGivenPersistentRef(const std::optional<Data>& reference, std::optional<Key>* key) {
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) {
      for (const auto& [stored, object] : memory().keys) {
        if (stored == *reference) {
          if (key) *key = object;
          return true;
        }
      }
      return false;
    }
    auto chain = keychain();
    if (!chain) return false;
    auto found = chain->find({.itemClass = KeychainClass::Key, .persistentReference = reference});
    if (!found) return false;
    if (key) *key = keyFrom(found->front());
    return true;
  });
}

std::optional<Array> copyAllKeyPersistentRefsArray() {
  return keychainQueue().sync([&]() -> std::optional<Array> {
    Array references;
    if (!storageIsPersistent) {
      for (const auto& entry : memory().keys) references.push_back(entry.first);
    } else if (auto chain = keychain()) {
      if (auto found = chain->find({.itemClass = KeychainClass::Key})) {
        for (const KeychainItem& item : *found) references.push_back(item.persistentReference);
      }
    }
    if (references.empty()) return std::nullopt;
    return references;
  });
}

bool addCertificateToKeychain(const std::optional<Certificate>& certificate, std::optional<std::string_view> label,
                              std::optional<Data>* reference) {
  if (!certificate || !label) return false;
  const char* operation = __func__;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) return false;
    auto chain = keychain();
    if (!chain) return false;
    const KeychainAttributes attributes{
        .label = std::string(*label),
        .accessGroup = std::string(kZorvelIDKeychainAccessGroup),
        .accessible = KeychainAccessibility::Always,
    };
    return addObject(*chain, KeychainClass::Certificate, std::nullopt, certificate->der(), attributes, attributes,
                     reference, *label, operation);
  });
}

bool copyCertificateFromKeychainGivenPersistentRef(const std::optional<Data>& reference,
                                                   std::optional<Certificate>* certificate) {
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) return false;
    auto chain = keychain();
    if (!chain) return false;
    auto found = chain->find({.itemClass = KeychainClass::Certificate, .persistentReference = reference});
    if (!found) return false;
    if (certificate) *certificate = Certificate::fromDER(found->front().value);
    return true;
  });
}

bool removeCertificateFromKeychainGivenPersistentRef(const std::optional<Data>& reference) {
  const char* operation = __func__;
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) return false;
    auto chain = keychain();
    if (!chain) return false;
    auto removed = chain->remove({.itemClass = KeychainClass::Certificate, .persistentReference = reference});
    if (removed || removed.error().is(KeychainStatus::ItemNotFound)) return true;
    ZORVELID_LOG_FOR(operation, kLogError,
                     "removeCertificateFromKeychainGivenPersistentRef err=", std::to_string(statusOf(removed.error())));
    return false;
  });
}

bool copyPersistentReferenceForCertificate(const std::optional<Certificate>& certificate,
                                           std::optional<Data>* reference) {
  if (!certificate) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) return false;
    auto chain = keychain();
    if (!chain) return false;
    auto found = findReference(*chain, {.itemClass = KeychainClass::Certificate, .value = certificate->der()});
    if (found && reference) *reference = found;
    return found.has_value();
  });
}

std::optional<Array> copyAllCertificatePersistentRefsArray() {
  return keychainQueue().sync([&]() -> std::optional<Array> {
    if (!storageIsPersistent) return std::nullopt;
    auto chain = keychain();
    if (!chain) return std::nullopt;
    auto found = chain->find({.itemClass = KeychainClass::Certificate});
    if (!found) return std::nullopt;
    Array references;
    for (const KeychainItem& item : *found) references.push_back(item.persistentReference);
    return references;
  });
}

bool addPasswordToKeychain(std::optional<std::string_view> accountName, std::optional<std::string_view> password,
                           std::optional<std::string_view> label, std::optional<Data>* reference) {
  const char* operation = __func__;
  if (!accountName || !password) return false;
  return keychainQueue().sync([&] {
    const Bytes secret = copyBytes(asBytes(*password));
    if (!storageIsPersistent) {
      Data made = newMemoryReference();
      memory().passwords[copyBytes(made)] = std::string(*password);
      if (reference) *reference = made;
      return true;
    }
    const std::string addFailed = "Failed to add password to keychain,err=";
    auto chain = keychain();
    if (!chain) {
      ZORVELID_LOG_FOR(operation, kLogError, addFailed, std::to_string(statusOf(chain.error())),
                       " ref=", asString(Value()));
      return false;
    }
    // The account name alone would also match another service's password.
    const KeychainMatch ours{.itemClass = KeychainClass::GenericPassword,
                             .account = std::string(*accountName),
                             .service = std::string(kZorvelIDPasswordService)};
    Result<> lookup;
    if (auto existing = findReference(*chain, ours, &lookup)) {
      ZORVELID_LOG_FOR(
          operation, kLogError,
          "Password already in keychain; updating it to (new) value.  persistentRef=", asString(Value(*existing)));
      const KeychainMatch byReference{.itemClass = KeychainClass::GenericPassword, .persistentReference = existing};
      auto updated = chain->update(byReference, {.accessible = KeychainAccessibility::AfterFirstUnlock}, secret);
      if (updated) {
        if (reference) *reference = existing;
        return true;
      }
      ZORVELID_LOG_FOR(operation, kLogNotice, "SetItemUpdate(", describe(byReference),
                       ", attrs=(supressed) err=", std::to_string(statusOf(updated.error())),
                       " so deleting and re-adding item.");
      chain->remove(ours).ignore();
    } else if (!lookup.error().is(KeychainStatus::ItemNotFound)) {
      ZORVELID_LOG_FOR(operation, kLogError, addFailed, std::to_string(statusOf(lookup.error())),
                       " ref=", asString(Value()));
      return false;
    }
    ZORVELID_LOG_FOR(operation, kLogError, "Password not in keychain; adding it.");
    const KeychainAttributes attributes{
        .label = label ? std::optional<std::string>(*label) : std::nullopt,
        .account = std::string(*accountName),
        .service = std::string(kZorvelIDPasswordService),
        .itemDescription = std::string(kZorvelIDPasswordDescription),
        .accessible = KeychainAccessibility::AfterFirstUnlockThisDeviceOnly,
    };
    auto added = chain->add(KeychainClass::GenericPassword, attributes, secret);
    if (!added && added.error().is(KeychainStatus::DuplicateItem) && chain->remove(ours)) {
      added = chain->add(KeychainClass::GenericPassword, attributes, secret);
    }
    if (!added) {
      ZORVELID_LOG_FOR(operation, kLogError, addFailed, std::to_string(statusOf(added.error())),
                       " ref=", asString(Value()));
      return false;
    }
    if (reference) *reference = *added;
    return true;
  });
}

bool copyPasswordFromKeychainGivenPersistentRef(const std::optional<Data>& reference,
                                                std::optional<std::string>* password) {
  const char* operation = __func__;
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) {
      const auto found = memory().passwords.find(copyBytes(*reference));
      if (found == memory().passwords.end()) return false;
      if (password) *password = found->second;
      return true;
    }
    auto chain = keychain();
    auto found = chain ? chain->find({.itemClass = KeychainClass::GenericPassword, .persistentReference = reference})
                       : Result<std::vector<KeychainItem>>(fail(chain.error()));
    if (!found) {
      ZORVELID_LOG_FOR(operation, kLogError, "Failed to get password from keychain given persistentRef, err=",
                       std::to_string(statusOf(found.error())), " ref=", asString(Value(*reference)));
      return false;
    }
    if (password) *password = std::string(asText(found->front().value));
    return true;
  });
}

bool removePasswordFromKeychainGivenPersistentRef(const std::optional<Data>& reference) {
  const char* operation = __func__;
  if (!reference) return false;
  return keychainQueue().sync([&] {
    if (!storageIsPersistent) return memory().passwords.erase(copyBytes(*reference)) > 0;
    auto chain = keychain();
    auto removed = chain
                       ? chain->remove({.itemClass = KeychainClass::GenericPassword, .persistentReference = reference})
                       : Result<>(fail(chain.error()));
    if (removed) return true;
    const int status = statusOf(removed.error());
    ZORVELID_LOG_FOR(operation, kLogError, "Error ", std::to_string(status), " ", errorString(status),
                     " deleting item from keychain with persistentRef=", asString(Value(*reference)));
    return false;
  });
}

}  // namespace quodra
