// The keychain: each user's keys, certificates and passwords, named by persistent references. Any thread and any
// process; every call locks the user's keychain file for its whole read-modify-write.
//
// One file per user, mode 0600, in the user's private folder, written atomically. Item values are sealed with
// AES-256-GCM under a random key, made on first use, in a separate 0600 file. That key file is where the protection
// ends: whoever can read it and the keychain file can read every secret. The device setting "KeychainKey" names the
// key file (a path on the device, or one relative to the user's private folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kKeychainKeySetting = "KeychainKey";
inline constexpr std::string_view kDefaultKeychainKeyPath = "Library/Keychains/Keychain.key";
inline constexpr std::string_view kKeychainPath = "Library/Keychains/Keychain.plist";

// The keychain's statuses, in HYOSStatusErrorDomain.
enum class KeychainStatus : int {
  DuplicateItem = -25299,
  ItemNotFound = -25300,
  Unreadable = -25000,  // The file or the key file cannot be read as a keychain.
};
inline Error makeError(KeychainStatus status) { return {HYOSStatusErrorDomain, static_cast<int>(status)}; }

enum class KeychainClass { Key, Certificate, GenericPassword };

enum class KeychainAccessibility { Always, AfterFirstUnlock, AfterFirstUnlockThisDeviceOnly };

struct KeychainAttributes {
  std::optional<std::string> label;
  std::optional<std::string> account;
  std::optional<std::string> service;
  std::optional<std::string> itemDescription;
  std::optional<std::string> accessGroup;
  std::optional<KeychainAccessibility> accessible;
  std::optional<KeyClass> keyClass;
  std::optional<bool> permanent;

  // Sets what `changes` holds.
  void merge(const KeychainAttributes& changes);
};

struct KeychainItem {
  KeychainClass itemClass;
  Data persistentReference;
  KeychainAttributes attributes;
  Bytes value;  // A key's or a certificate's DER, a password's bytes.
};

// What an item must have to be matched. Only the fields given are compared.
struct KeychainMatch {
  KeychainClass itemClass;
  std::optional<Data> persistentReference{};
  std::optional<std::string> account{};
  std::optional<std::string> service{};
  std::optional<KeyClass> keyClass{};
  std::optional<Bytes> value{};
};

class Keychain {
 public:
  // The effective user's keychain. Its folder is made when it is missing.
  static Result<Keychain> ofCurrentUser();

  // Fails with DuplicateItem when an item of the class holds the same value, or, for passwords, the same account and
  // service. Returns the new item's persistent reference.
  Result<Data> add(KeychainClass itemClass, KeychainAttributes attributes, Bytes value) const;
  // In the order of adding; ItemNotFound when there is none.
  Result<std::vector<KeychainItem>> find(const KeychainMatch& match) const;
  // Changes the attributes, and the value when one is given, of every match.
  Result<> update(const KeychainMatch& match, const KeychainAttributes& changes, std::optional<Bytes> value) const;
  Result<> remove(const KeychainMatch& match) const;

  const std::string& path() const { return _path; }

 private:
  Keychain(std::string path, std::string keyPath) : _path(std::move(path)), _keyPath(std::move(keyPath)) {}

  template <class Body>
  auto locked(bool writes, Body&& body) const;

  std::string _path;
  std::string _keyPath;
};

}  // namespace quodra
