/*
 * Follows icons from a bundle's folder through the client and the platformd service into a cache
 * on disk, and checks when a cached picture is replaced. Many tests put a new picture in the
 * bundle and ask again: the old picture shows a cached answer, the new one shows that the entry
 * was cleared. Later tests run children as other users, who may neither change the owner's entries
 * nor take more than a share of the service. Those children and the test signal each other, so
 * that figures are taken while the load still stands.
 */
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Icons/IconCacheLayout.h>
#include <quodra/Platform/Icons/IconCacheProtocol.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <tests/Platform/Messages/RawClient.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

_QDIconCacheClient& client() { return _QDIconCacheClient::sharedInstance(); }

// The first file listed is one that no test creates, so finding the primary icon means going on to
// the next name. "Icon" is given without its extension, "Dark.png" with it.
Dictionary iconsNamed(std::string_view primary) {
  return {{"RBBundlePrimaryIcon", Dictionary{{"RBBundleIconFiles", Array{"Missing", primary}}}},
          {"RBBundleAlternateIcons", Dictionary{{"Night", "Dark.png"}}}};
}

// The bundle string serves as both folder and identifier, so clearing "A" concerns the pictures in
// folder A. It may also be a full path, as bundleOfMyOwn returns. Without an icon the result is
// std::nullopt.
std::optional<std::string> iconOf(const std::string& bundle, std::string_view file = "Icon",
                                  std::string_view key = "RBBundlePrimaryIcon") {
  const std::optional<Data> icon =
      client().iconBitmapData({.resourceDirectoryURL = URL::file(fixturePath(bundle), true),
                               .bundleIdentifier = bundle,
                               .iconsDictionary = iconsNamed(file),
                               .cacheKey = std::string(key)});
  return icon ? std::optional(std::string(asText(*icon))) : std::nullopt;
}

// The digest becomes a version 3 UUID, which overwrites a few bits: 4fb0 turns into 3FB0 for the
// version and d696 into 9696 for the variant.
TEST(IconCache, FileNamesShareTheBundlesPrefixAndTellOnlyTwoOptionsApart) {
  // The MD5 digest of "abc" is 900150983cd24fb0d6963f7d28e17f72.
  EXPECT_EQ(_QDIconCache::UUIDStringForString("abc"), "90015098-3CD2-3FB0-9696-3F7D28E17F72");
  EXPECT_EQ(_QDIconCache::UUIDStringForString(""), UUID().string());

  const _QDIconCache cache(std::nullopt, "salt");
  const auto name = [&](unsigned options) { return cache.bundleCacheKeyForBundleIdentifier("app", "key", 5, options); };
  // Of the options 0x23, which is 35, the name keeps 32: the low bits 1 and 2 are dropped, so they
  // cannot lead to separate files. 0x20 and 0x40 do, as the next check shows. The part before the
  // dash depends on bundle and salt alone, so a bundle's files share it.
  EXPECT_EQ(name(0x23),
            _QDIconCache::UUIDStringForString("app-salt") + "-" + _QDIconCache::UUIDStringForString("key[5][32]"));
  EXPECT_NE(name(0x20), name(0x40));
  EXPECT_EQ(_QDIconCache().bundleCacheKeyPrefixForBundleIdentifier("app"),
            _QDIconCache::UUIDStringForString("app-(null)"));
}

TEST(IconCache, AMissPrefersTheGeneratorsFileToWhatItReturns) {
  const _QDIconCache cache(URL::file(putDirectory("cache"), true));
  const std::optional<Data> blob = Data::copy(asBytes("blob"));
  // The comma operator writes the cache file first and then returns the blob, so both exist and
  // differ when the cache chooses. For "b" no file is written, and the returned blob is the
  // answer.
  const auto written = cache.iconDataForKey("a", [&] { return putFile("cache/a", "file"), blob; });
  EXPECT_EQ(asText(written.value()), "file");
  EXPECT_EQ(cache.iconDataForKey("b", [&] { return blob; }), blob);
}

TEST(IconCache, IconsStayUntilTheirBundleIsClearedOrTheSystemChanges) {
  Daemon platformd("platformd");
  // Both bundles get the same picture, so a difference between their answers can come only from
  // the cache.
  const auto draw = [](std::string_view picture) {
    for (const char* file : {"A/Icon.png", "B/Icon.png"}) putFile(file, picture);
  };
  draw("first");
  putFile("A/Dark.png", "dark");
  EXPECT_EQ(iconOf("A"), "first");
  EXPECT_EQ(iconOf("A", "Icon", "Night"), "dark");
  EXPECT_EQ(iconOf("B"), "first");

  // The picture changes and the service is killed before the next question. The old picture still
  // comes back, so a cached icon needs no running service.
  draw("second");
  platformd.kill();
  EXPECT_EQ(iconOf("A"), "first");
  platformd.start();
  // Clearing A leaves B's old entry in place; passing std::nullopt clears the entries of every
  // bundle.
  client().invalidateCacheEntriesForBundleIdentifier("A");
  EXPECT_EQ(iconOf("A"), "second");
  EXPECT_EQ(iconOf("B"), "first");
  client().invalidateCacheEntriesForBundleIdentifier(std::nullopt);
  EXPECT_EQ(iconOf("B"), "second");

  draw("third");
  // The build version changes while the service is stopped, so it meets the new one as it starts.
  // No bundle is cleared by hand here: the third picture can appear only because the cache was
  // dropped, which may take a moment after the start.
  platformd.stop();
  putPropertyList(devicePath(kDeviceFactsPath), {{kBuildVersionFact, "Q5000"}});
  platformd.start();
  EXPECT_TRUE(eventually([] { return iconOf("A") == "third"; }));
}

TEST(IconCache, RegisteringAnApplicationAgainDropsItsOldIcon) {
  const RunningDevice device;
  // Both rounds install the same identifier with another picture. Reading the icon in the first
  // round puts it in the cache, so the second round succeeds only if registering again cleared it.
  for (const std::string_view picture : {"first", "second"}) {
    RunningDevice::install(
        BundleBuilder::application("Notes").set("RBBundleIcons", iconsNamed("Icon")).file("Icon.png", picture));
    const auto notes = QDApplicationProxy::applicationProxyForIdentifier("com.example.notes");
    EXPECT_EQ(asText(notes->iconDataForVariant(0).value()), picture);
  }
}

TEST(IconCache, AClientWithoutTheSaltStillSeesUpdates) {
  putFile("A/Icon.png", "first");
  // This question comes before the service runs, so the client starts without a salt. It still has
  // none after a successful answer, as the check below shows, and clearing must work for it all
  // the same.
  EXPECT_EQ(iconOf("A"), std::nullopt);

  const Daemon platformd("platformd");
  EXPECT_EQ(iconOf("A"), "first");
  EXPECT_EQ(client().cacheKeySalt(), std::nullopt);
  putFile("A/Icon.png", "second");
  client().invalidateCacheEntriesForBundleIdentifier("A");
  EXPECT_EQ(iconOf("A"), "second");
}

TEST(IconCache, TheServiceLendsNobodyItsRights) {
  const Daemon platformd("platformd");
  const std::string secret = putFile("Secret", "secret");
  putLink("A/Link.png", secret);
  putFile("A/Icon.png", "icon");
  // Two ways out of the bundle, a file name with ".." and a link inside the folder to a file
  // outside. Both must end without an icon, although the file exists.
  for (const char* way : {"../Secret", "Link"}) EXPECT_EQ(iconOf("A", way), std::nullopt) << way;

  // The same folder is asked about twice, first by a sandboxed child and then from here. The
  // second answer shows that the icon was there and that the refusal depended on who asked.
  const std::string folder = fixturePath("A");
  runInChild(
      sandboxed(), [](std::string bundle) { EXPECT_EQ(iconOf(bundle), std::nullopt); }, folder);
  EXPECT_EQ(iconOf(folder), "icon");

  // The cache file's name comes from the caller, so a name that would lead out of the icon folder
  // is refused as an argument.
  EXPECT_FAILS(client().connection()->call(iconCache::getIconBitmapData, URL::file(folder), {}, {}, "A",
                                           iconsNamed("Icon"), {}, "../IconCacheState.plist", 0, 0),
               Errno::InvalidArgument);
}

TEST(IconCache, AnAlternateNameLastsAsLongAsTheBundleHasThatIcon) {
  const Dictionary icons = iconsNamed("Icon");
  // Without the service a name cannot be stored, and the caller is told so. Once it runs, "Noon"
  // is refused because the bundle's icons list only "Night".
  EXPECT_FAILS(client().setAlternateIconName("Night", "app", icons), PlatformError::ConnectionInvalidated);

  Daemon platformd("platformd");
  EXPECT_FAILS(client().setAlternateIconName("Noon", "app", icons), PlatformError::FileNotFound);
  must(client().setAlternateIconName("Night", "app", icons));
  // The restart shows that the choice is kept on disk and not just in the service's memory.
  platformd.stop();
  platformd.start();
  ASSERT_TRUE(eventually([] { return client().getAlternateIconNameForIdentifier("app") == "Night"; }));

  // The flag asks for the alternate name to be checked against the icons passed along. The first
  // call checks and finds Night, the second passes no icons but does not ask for the check, so
  // both keep the name. Only the check against an empty dictionary removes it.
  client().invalidateCacheEntriesForBundleIdentifier("app", true, icons);
  client().invalidateCacheEntriesForBundleIdentifier("app", false, Dictionary());
  EXPECT_EQ(client().getAlternateIconNameForIdentifier("app"), "Night");
  client().invalidateCacheEntriesForBundleIdentifier("app", true, Dictionary());
  EXPECT_EQ(client().getAlternateIconNameForIdentifier("app"), std::nullopt);
}

// ---- Between users

constexpr uid_t kThirdUser = kOtherUser + 1;

std::string statePath() { return must(iconCache::containerPath()) + "/IconCacheState.plist"; }
uint64_t cacheBytes() { return must(treeSize(must(iconCache::folderPath()))); }

TEST(IconCache, AnotherUserNeitherClearsIconsNorChoosesOne) {
  SKIP_UNLESS_ROOT();
  const Daemon platformd("platformd");
  putFile("A/Icon.png", "first");
  ASSERT_EQ(iconOf("A"), "first");
  must(client().setAlternateIconName("Night", "app", iconsNamed("Icon")));
  // The bytes of the state file are kept to show that the refused calls wrote nothing. The new
  // picture serves the same end for the cache: had an entry been cleared, "second" would appear
  // too early.
  const Bytes state = must(readFile(statePath()));
  putFile("A/Icon.png", "second");

  runInChild(asUser(), [] {
    const auto connection = client().connection();
    const Dictionary icons = iconsNamed("Icon");
    // The first two calls concern alternate names, for an identifier of the child's own choice and
    // for the one already set. The other two go straight through the connection, so that the
    // outcome of clearing one bundle or everything can be compared.
    const Result<> refused[] = {
        client().setAlternateIconName("Night", "com.example.other", icons),
        client().setAlternateIconName(std::nullopt, "app", icons),
        connection->call(iconCache::clearCachedItems, "A", true, Value(Dictionary())),
        connection->call(iconCache::clearCachedItems, std::nullopt, false, Value()),
    };
    for (const Result<>& outcome : refused) EXPECT_FAILS(outcome, Errno::NotPermitted);
  });
  EXPECT_EQ(must(readFile(statePath())), state);
  EXPECT_EQ(client().getAlternateIconNameForIdentifier("app"), "Night");
  EXPECT_EQ(iconOf("A"), "first");
  client().invalidateCacheEntriesForBundleIdentifier("A");
  EXPECT_EQ(iconOf("A"), "second");
}

// In a user's private folder, the only one that a user other than the device's owner may have read for them.
std::string bundleOfMyOwn(std::string_view icon) {
  const std::string folder = must(makeUserDirectory("Bundle"));
  putFile(folder + "/Icon.png", icon);
  return folder;
}

// Stores the icon of the folder under a file name of the caller's choosing, as any process can.
Result<Data> storeIcon(const std::shared_ptr<Connection>& connection, const std::string& folder, int item) {
  // The item number is part of the key, so each number takes a new cache entry, while the same
  // number asks for the same entry again.
  const std::string name = _QDIconCache().bundleCacheKeyForBundleIdentifier("flood", std::to_string(item), 0, 0);
  return connection->call(iconCache::getIconBitmapData, URL::file(folder, true), {}, {}, "flood", iconsNamed("Icon"),
                          {}, name, 0, 0);
}

// Fills the other user's share of the cache, over two connections, with icons of that size: until a refusal, which is
// a quota's, and which the last of the number given must meet. It stays until the test joins it.
constexpr auto fillShare = [](int accepted, size_t iconSize) {
  const std::string folder = bundleOfMyOwn(std::string(iconSize, 'x'));
  const std::shared_ptr<Connection> connections[] = {
      Connection::toService(std::string(iconCache::kServiceName)),
      Connection::toService(std::string(iconCache::kServiceName)),
  };
  // Even items go over the first connection and odd ones over the second, and then both are
  // refused. The share is thus counted for the user and not for each connection.
  for (int item = 0; item < accepted; ++item) ASSERT_OK(storeIcon(connections[item % 2], folder, item));
  for (const auto& connection : connections)
    EXPECT_FAILS(storeIcon(connection, folder, accepted), Errno::QuotaExceeded);
  // Storing one of its own again takes nothing more.
  EXPECT_OK(storeIcon(connections[1], folder, 0));
  // The signal tells the test that the share is full. The wait keeps the process and its
  // connections alive while the test measures.
  parent().signal();
  parent().wait();
};

TEST(IconCache, AnotherUserHoldsABoundedShareOfTheCacheUntilItGoes) {
  SKIP_UNLESS_ROOT();
  const Daemon platformd("platformd");
  putFile("A/Icon.png", "mine");
  ASSERT_EQ(iconOf("A"), "mine");
  const ProcessFigures before = figuresOf(platformd.processID());
  const uint64_t bytesBefore = cacheBytes();
  const uint64_t stateBefore = must(fileStatus(statePath())).st_size;

  // Each case reaches a different limit. 1024 icons of 16 bytes are only 16 KiB, so their number
  // is what counts; 8 icons of 4 MiB are 32 MiB, so their size is.
  struct Case {
    int accepted;
    size_t iconSize;
  } cases[] = {
      {1024, 16},            // entries
      {8, size_t{4} << 20},  // bytes
  };
  for (const Case& each : cases) {
    ChildProcess flood(asUser(), fillShare, each.accepted, each.iconSize);
    ASSERT_TRUE(flood.wait());
    const ProcessFigures peak = figuresOf(platformd.processID());
    const uint64_t bytesAtPeak = cacheBytes();
    EXPECT_GE(bytesAtPeak, bytesBefore + each.accepted * each.iconSize);
    // Everyone else is still served.
    runInChild(asUser(kThirdUser), [] { EXPECT_EQ(iconOf(bundleOfMyOwn("theirs")), "theirs"); });
    // C is stored in the first round and found again in the second. That is why the folder must
    // return in both rounds to its first size plus the 8 bytes of "mine too".
    putFile("C/Icon.png", "mine too");
    EXPECT_EQ(iconOf("C"), "mine too");
    flood.join();

    // What the two other users stored has gone with them.
    EXPECT_TRUE(eventually([&] { return cacheBytes() == bytesBefore + std::string_view("mine too").size(); }));
    // The descriptors must fall back as well, or connections of users who have left would pile up
    // in the service.
    EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors == before.descriptors; }));
    EXPECT_EQ(iconOf("A"), "mine");
    std::printf("platformd before: %s; at the peak: %s; after: %s\n", before.description().c_str(),
                peak.description().c_str(), figuresOf(platformd.processID()).description().c_str());
    std::printf("cache folder before: %llu bytes; at the peak: %llu; after: %llu; state file %llu bytes, after %llu\n",
                static_cast<unsigned long long>(bytesBefore), static_cast<unsigned long long>(bytesAtPeak),
                static_cast<unsigned long long>(cacheBytes()), static_cast<unsigned long long>(stateBefore),
                static_cast<unsigned long long>(must(fileStatus(statePath())).st_size));
  }
  EXPECT_EQ(must(fileStatus(statePath())).st_size, stateBefore);
}

// Asks for her large icon on one connection after another, and reads none of the answers: how many are large replies
// rather than refusals.
constexpr auto askForHerIconUnread = [](size_t iconSize) {
  const std::string folder = bundleOfMyOwn(std::string(iconSize, 'x'));
  // These variables stand in for the arguments of getIconBitmapData. They are encoded as a tuple
  // further down, so their types and order there must match the message, as in storeIcon.
  const std::optional<URL> resource = URL::file(folder, true), none;
  const std::optional<std::string> bundle = "flood", preferred;
  const Value icons = iconsNamed("Icon");
  // All requests use one name, so they share a single cache entry and the limit met is that on
  // unread answers, not the quota on stored icons.
  const std::string name = _QDIconCache().bundleCacheKeyForBundleIdentifier("flood", "large", 0, 0);
  const int variant = 0;
  const unsigned options = 0;

  // All connected at once, and each answered once, so that platformd reads every one of them: each is then read once
  // more after her share is past the weight at which reading pauses.
  std::vector<RawClient> clients;
  for (int connected = 0; connected < 40; ++connected) clients.emplace_back(std::string(iconCache::kServiceName));
  for (RawClient& client : clients) {
    // A message that the service does not know still gets an answer, which is read here. It proves
    // that the service has taken up this connection before the large requests begin.
    ASSERT_TRUE(client.write(must(parlon::Frame::make({.kind = parlon::FrameKind::Message, .call = 2}, "noSuchMessage",
                                                      must(encodeArchive(std::tie(variant)))))));
    ASSERT_TRUE(client.nextAnswer());
  }
  size_t replies = 0;
  for (RawClient& client : clients) {
    Archive request =
        must(encodeArchive(std::tie(resource, none, none, bundle, icons, preferred, name, variant, options)));
    ASSERT_TRUE(client.write(must(parlon::Frame::make({.kind = parlon::FrameKind::Message, .call = 1},
                                                      iconCache::getIconBitmapData.name, std::move(request)))));
    // Peeking tells a reply from a refusal but leaves the answer unread, so its weight goes on
    // counting against the user.
    const auto answer = client.peekAnswer();
    ASSERT_TRUE(answer);
    if (*answer == parlon::FrameKind::Reply) ++replies;
  }
  // The clients must live until the test has measured; leaving the function closes their
  // connections and releases what the service holds for them.
  parent().send(replies);
  parent().wait();
};

TEST(IconCache, LargeIconsThatAnotherUserLeavesUnreadHoldOnlyHerShare) {
  SKIP_UNLESS_ROOT();
  const Daemon platformd("platformd");
  putFile("A/Icon.png", "mine");
  ASSERT_EQ(iconOf("A"), "mine");
  const ProcessFigures before = figuresOf(platformd.processID());
  const size_t sharedBefore = sharedKilobytesOfTheMachine();
  const size_t iconSize = size_t{4} << 20;

  ChildProcess flood(asUser(), askForHerIconUnread, iconSize);
  const auto replies = flood.receive<size_t>();
  EXPECT_GE(replies, 2u);
  // One reply may carry the total past the limit, hence the extra icon size. The lower bound of
  // two shows that large replies were handed out at all before the refusals.
  EXPECT_LE(replies * iconSize, kClientDropWeight + iconSize);
  const ProcessFigures peak = figuresOf(platformd.processID());
  const size_t sharedAtPeak = sharedKilobytesOfTheMachine();
  runInChild(asUser(kThirdUser), [] { EXPECT_EQ(iconOf(bundleOfMyOwn("theirs")), "theirs"); });
  // The owner asks for an icon just as large while the other user's answers are still unread, so
  // her full share must not count against him.
  putFile("C/Icon.png", std::string(iconSize, 'c'));
  EXPECT_EQ(iconOf("C").value_or("").size(), iconSize);
  flood.join();

  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors == before.descriptors; }));
  // Her share is whole again, for big icons asked for one after another.
  runInChild(asUser(), [] {
    const std::string folder = bundleOfMyOwn(std::string(size_t{4} << 20, 'y'));
    // Ten icons of 4 MiB make 40 MiB in all, but each is read before the next is asked for, so
    // weight must be given back after every answer.
    for (int asked = 0; asked < 10; ++asked) EXPECT_EQ(iconOf(folder).value_or("").size(), size_t{4} << 20);
  });
  std::printf("platformd before: %s; at the peak: %s; after: %s; %zu replies unread\n", before.description().c_str(),
              peak.description().c_str(), figuresOf(platformd.processID()).description().c_str(), replies);
  std::printf("shared memory of the machine before: %zu kB; at the peak: %zu kB; after: %zu kB\n", sharedBefore,
              sharedAtPeak, sharedKilobytesOfTheMachine());
}

}  // namespace
}  // namespace quodra::test
