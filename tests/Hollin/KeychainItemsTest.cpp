#include <filesystem>

#include <quodra/Hollin/ZorvelIDAuthentication/KeychainItems.h>
#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Keychain/Keychain.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Hollin/TestCertificates.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

constexpr std::string_view kPassword = "correct horse battery staple";

// The files under the device root that hold the text as it is.
std::vector<std::string> filesHolding(std::string_view text) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(deviceRoot())) {
    if (!entry.is_regular_file()) continue;
    const auto contents = readFile(entry.path().string());
    if (contents && asText(*contents).find(text) != std::string_view::npos) holding.push_back(entry.path());
  }
  return holding;
}

mode_t modeOf(const std::string& path) { return must(fileStatus(path)).st_mode & 0777; }

TEST(KeychainPasswords, AreReadByANewProcessAndNeverStoredInTheClear) {
  std::optional<Data> reference;
  ASSERT_TRUE(addPasswordToKeychain("person@example.com", kPassword, "label", &reference));
  ASSERT_TRUE(reference);
  runInChild(
      {},
      [](Value reference) {
        std::optional<std::string> password;
        EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(*reference.data(), &password));
        EXPECT_EQ(password, kPassword);
      },
      Value(*reference));
  EXPECT_THAT(filesHolding(kPassword), testing::IsEmpty());
  const Keychain keychain = must(Keychain::ofCurrentUser());
  EXPECT_EQ(modeOf(keychain.path()), 0600u);
  EXPECT_EQ(modeOf(appendingPathComponent(must(userDirectory()), kDefaultKeychainKeyPath)), 0600u);
}

TEST(KeychainPasswords, AreReplacedInPlaceForTheirServiceOnly) {
  LogCapture log;
  const Keychain keychain = must(Keychain::ofCurrentUser());
  const Data other =
      must(keychain.add(KeychainClass::GenericPassword, {.account = "person@example.com", .service = "Another Service"},
                        copyBytes(asBytes("other secret"))));
  std::optional<Data> first, second;
  ASSERT_TRUE(addPasswordToKeychain("person@example.com", "old secret", std::nullopt, &first));
  ASSERT_TRUE(addPasswordToKeychain("person@example.com", kPassword, std::nullopt, &second));
  EXPECT_EQ(first, second);
  std::optional<std::string> password;
  EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(second, &password));
  EXPECT_EQ(password, kPassword);
  const auto others = must(keychain.find({.itemClass = KeychainClass::GenericPassword, .persistentReference = other}));
  EXPECT_EQ(asText(others.front().value), "other secret");
  EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr(kPassword)));

  EXPECT_FALSE(addPasswordToKeychain("person@example.com", std::nullopt, std::nullopt, &second));
  EXPECT_FALSE(addPasswordToKeychain(std::nullopt, kPassword, std::nullopt, &second));
  EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(second, &password));
  EXPECT_EQ(password, kPassword);

  EXPECT_TRUE(removePasswordFromKeychainGivenPersistentRef(second));
  EXPECT_FALSE(removePasswordFromKeychainGivenPersistentRef(second));
  EXPECT_FALSE(copyPasswordFromKeychainGivenPersistentRef(second, &password));
}

TEST(KeychainItems, KeepKeysAndCertificatesByReference) {
  const Issued issued = issue({.commonName = "Zorvel ID person"});
  std::optional<Data> key, again, certificate;
  ASSERT_TRUE(addKeyToKeychain("person@example.com", std::nullopt, issued.key, &key));
  ASSERT_TRUE(addKeyToKeychain("person@example.com", std::nullopt, issued.key, &again));
  EXPECT_EQ(key, again);  // The same key is updated, not added twice.
  std::optional<Key> found;
  EXPECT_TRUE(copyKeyFromKeychainGivenPersistentRef(key, &found));
  EXPECT_EQ(found, issued.key);
  const auto items = must(must(Keychain::ofCurrentUser()).find({.itemClass = KeychainClass::Key}));
  EXPECT_EQ(items.front().attributes.label, "Zorvel ID person@example.com ");
  EXPECT_EQ(items.front().attributes.keyClass, KeyClass::Private);
  EXPECT_EQ(items.front().attributes.accessible, KeychainAccessibility::AfterFirstUnlock);
  EXPECT_EQ(copyAllKeyPersistentRefsArray(), (Array{*key}));

  ASSERT_TRUE(addCertificateToKeychain(issued.certificate, "label", &certificate));
  std::optional<Certificate> copied;
  EXPECT_TRUE(copyCertificateFromKeychainGivenPersistentRef(certificate, &copied));
  EXPECT_EQ(copied, issued.certificate);
  std::optional<Data> lookedUp;
  EXPECT_TRUE(copyPersistentReferenceForCertificate(issued.certificate, &lookedUp));
  EXPECT_EQ(lookedUp, certificate);
  EXPECT_FALSE(addCertificateToKeychain(issued.certificate, std::nullopt, &certificate));
  EXPECT_TRUE(removeCertificateFromKeychainGivenPersistentRef(certificate));
  EXPECT_TRUE(removeCertificateFromKeychainGivenPersistentRef(certificate));  // Gone already is fine.
  EXPECT_EQ(copyAllCertificatePersistentRefsArray(), std::nullopt);
  EXPECT_TRUE(removeKeyFromKeychainGivenPersistentRef(key));
  EXPECT_FALSE(removeKeyFromKeychainGivenPersistentRef(key));
  EXPECT_EQ(copyAllKeyPersistentRefsArray(), std::nullopt);
}

TEST(KeychainItems, InMemoryKeepOnlyKeysAndPasswords) {
  setZorvelIDKeychainStorageIsPersistent(false);
  const Key key = Key::generate();
  std::optional<Data> first, second, password;
  ASSERT_TRUE(addKeyToKeychain("a", "private key", key, &first));
  ASSERT_TRUE(addKeyToKeychain("a", "private key", key, &second));
  EXPECT_NE(first, second);
  EXPECT_EQ(first->size(), 16u);
  EXPECT_TRUE(removeKeyFromKeychainGivenPersistentRef(first));
  std::optional<Data> found;
  EXPECT_TRUE(copyPersistentReferenceForKey(key, &found));
  EXPECT_EQ(found, second);
  EXPECT_FALSE(addCertificateToKeychain(issue({.commonName = "x"}).certificate, "label", &found));
  EXPECT_EQ(copyAllCertificatePersistentRefsArray(), std::nullopt);
  ASSERT_TRUE(addPasswordToKeychain("a", "secret", std::nullopt, &password));
  std::optional<std::string> text;
  EXPECT_TRUE(copyPasswordFromKeychainGivenPersistentRef(password, &text));
  EXPECT_EQ(text, "secret");
  EXPECT_FALSE(fileExists(must(Keychain::ofCurrentUser()).path()));
}

TEST(Keychains, RefuseAChangedFileOrAnotherKey) {
  const Keychain keychain = must(Keychain::ofCurrentUser());
  const Data reference = must(keychain.add(KeychainClass::GenericPassword, {.account = "a"}, copyBytes(asBytes("s"))));
  EXPECT_FAILS(keychain.add(KeychainClass::GenericPassword, {.account = "a"}, {}), KeychainStatus::DuplicateItem);
  const std::string keyPath = appendingPathComponent(must(userDirectory()), kDefaultKeychainKeyPath);
  must(writeFileAtomically(keyPath, Bytes(kSealingKeySize, 7), 0600));
  EXPECT_FAILS(keychain.find({.itemClass = KeychainClass::GenericPassword}), KeychainStatus::Unreadable);
  must(removeFile(keyPath));
  EXPECT_FALSE(keychain.find({.itemClass = KeychainClass::GenericPassword, .persistentReference = reference}));
}

}  // namespace
}  // namespace quodra::test
