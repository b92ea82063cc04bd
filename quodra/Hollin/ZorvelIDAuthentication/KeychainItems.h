// The account code's secrets: keys, certificates and passwords, each named by an opaque persistent reference that
// account records keep. They live in the user's keychain, or, for keys and passwords, in this process's memory
// (for tests, and for processes that must not touch the keychain). Every operation runs synchronously on one serial
// queue, which a caller must not be on; any other thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Crypto/Certificates.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kZorvelIDKeychainAccessGroup =
    "com.zorvel.tarrow.zorvelidauthentication.keychainaccessgroup";
inline constexpr std::string_view kZorvelIDPasswordService = "Zorvel ID Authentication";
inline constexpr std::string_view kZorvelIDPasswordDescription = "Zorvel ID Authentication password";
inline constexpr std::string_view kZorvelIDPrivateKeyKind = "private key";

// True (the keychain) at start. Change it before using the items.
bool getZorvelIDKeychainStorageIsPersistent();
void setZorvelIDKeychainStorageIsPersistent(bool persistent);

// A null or "private key" kind stores a private key, any other kind a public one.
bool addKeyToKeychain(std::optional<std::string_view> accountName, std::optional<std::string_view> kind,
                      const std::optional<Key>& key, std::optional<Data>* reference);
bool removeKeyFromKeychainGivenPersistentRef(const std::optional<Data>& reference);
bool copyPersistentReferenceForKey(const std::optional<Key>& key, std::optional<Data>* reference);
bool copyKeyFromKeychainGivenPersistentRef(const std::optional<Data>& reference, std::optional<Key>* key);
std::optional<Array> copyAllKeyPersistentRefsArray();

bool addCertificateToKeychain(const std::optional<Certificate>& certificate, std::optional<std::string_view> label,
                              std::optional<Data>* reference);
bool copyCertificateFromKeychainGivenPersistentRef(const std::optional<Data>& reference,
                                                   std::optional<Certificate>* certificate);
// Also true when no such certificate was stored.
bool removeCertificateFromKeychainGivenPersistentRef(const std::optional<Data>& reference);
bool copyPersistentReferenceForCertificate(const std::optional<Certificate>& certificate,
                                           std::optional<Data>* reference);
std::optional<Array> copyAllCertificatePersistentRefsArray();

// An existing password of the account for this service is replaced in place and keeps its reference. The password
// never reaches a log.
bool addPasswordToKeychain(std::optional<std::string_view> accountName, std::optional<std::string_view> password,
                           std::optional<std::string_view> label, std::optional<Data>* reference);
bool copyPasswordFromKeychainGivenPersistentRef(const std::optional<Data>& reference,
                                                std::optional<std::string>* password);
bool removePasswordFromKeychainGivenPersistentRef(const std::optional<Data>& reference);

}  // namespace quodra
