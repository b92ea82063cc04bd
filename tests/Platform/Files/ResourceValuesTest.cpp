/*
 * Reads and sets resource values of file URLs and checks where an answer came from: the cache that
 * copies of a URL share, the snapshot of the file, or an installed provider. The trick in most
 * tests is to change the file behind the cache, from one byte to two, so that the size in the
 * answer tells an old value from a fresh one. Setting a value must reach both the file and the
 * cache, and must drop cached values that depend on it.
 */
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

TEST(ResourceValues, TheCopiesOfAURLShareWhatWasRead) {
  const URL url = URL::file(scratchPath("file"));
  // Copied before anything is read, so what the two share later cannot have come along with the
  // copy.
  const URL copy = url;
  EXPECT_FAILS(resourceValue(url, HYURLFileSizeKey), Errno::NoSuchFile);
  // The failed read leaves nothing behind, and the same URL finds the file once it exists.
  EXPECT_FALSE(cachedResourceValue(url, HYURLFileSizeKey));

  putFile("file", "1");
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(1));
  putFile("file", "22");
  // The file has two bytes by now. The copy answers 1 from what was read through the other URL.
  EXPECT_EQ(must(resourceValue(copy, HYURLFileSizeKey)), Value(1));
  // A URL made anew from the same path has a cache of its own and reads the file.
  EXPECT_EQ(must(resourceValue(URL::file(url.path()), HYURLFileSizeKey)), Value(2));
  copy.resourceCache().clear();
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(2));

  // An unknown key is no error. It yields a value that does not exist.
  EXPECT_FALSE(must(resourceValue(url, "unknown")).exists());
  EXPECT_FAILS(resourceValue(*URL::parse("https://example.com/"), HYURLNameKey), Errno::InvalidArgument);
}

// Whatever the cache holds under a key that the snapshot answers comes first, if it is a value.
TEST(ResourceValues, AValueCachedUnderAKeyComesBeforeTheSnapshot) {
  const URL url = URL::file(putFile("file", "1"));
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(1));
  putFile("file", "22");

  // Three numbers tell the sources apart: 1 is the snapshot, 2 the file as it is now and 7 the
  // value stored here.
  setTemporaryResourceValue(url, HYURLFileSizeKey, Value(7));
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(7));
  EXPECT_EQ(cachedResourceValue(url, HYURLFileSizeKey), Value(7));

  // A plain std::string is not a Value, so it is passed over. The answer is 1 and not 2, because
  // the snapshot is still there behind it.
  url.resourceCache().store(HYURLFileSizeKey, std::string("no value"));
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(1));
  EXPECT_EQ(cachedResourceValue(url, HYURLFileSizeKey), Value(1));

  url.resourceCache().clear();
  EXPECT_FALSE(cachedResourceValue(url, HYURLFileSizeKey));
  EXPECT_EQ(must(resourceValue(url, HYURLFileSizeKey)), Value(2));
}

TEST(ResourceValues, SettingChangesTheFileAndTheCache) {
  const URL url = URL::file(putFile("file"));
  // Read before the change on purpose: the value is cached as false, so the later true shows that
  // setting the mode renewed it.
  EXPECT_FALSE(must(resourceValue(url, HYURLIsExecutableKey)).isTrue());
  EXPECT_FALSE(must(resourceValue(url, HYURLHasHiddenExtensionKey)).isTrue());

  ASSERT_OK(setResourceValues(url, {{_kRBURLStatModeKey, 0700}, {HYURLIsExcludedFromBackupKey, true}}));
  // Reading gives the whole mode with the file type, although only the permission bits were set.
  EXPECT_EQ(must(resourceValue(url, _kRBURLStatModeKey)), Value(S_IFREG | 0700));
  EXPECT_TRUE(must(resourceValue(url, HYURLIsExecutableKey)).isTrue());
  EXPECT_FAILS(setResourceValue(url, HYURLFileSizeKey, 3), Errno::NotSupported);
  EXPECT_FAILS(setResourceValue(url, _kRBURLKestromInfoKey, Bytes(31)), Errno::InvalidArgument);

  const auto hidden = setResourceValue(url, HYURLHasHiddenExtensionKey, true);
  // Skipping ends the test, so the checks that need no extended attributes come before it.
  if (hidden.is(Errno::NotSupported)) GTEST_SKIP() << "no extended attributes here";
  EXPECT_TRUE(must(resourceValue(url, HYURLHasHiddenExtensionKey)).isTrue());
  ASSERT_OK(copyTree(url.path(), scratchPath("copy")));
  EXPECT_TRUE(must(resourceValue(URL::file(scratchPath("copy")), HYURLHasHiddenExtensionKey)).isTrue());
}

TEST(ResourceValues, VolumesEndWhereTheDeviceChanges) {
  // /proc is a mount of its own, so going up from the file, it is the last folder on the same
  // device.
  EXPECT_EQ(must(resourceValue(URL::file("/proc/self/status"), HYURLVolumeURLKey)), Value(URL::file("/proc", true)));
  EXPECT_TRUE(must(resourceValue(URL::file("/"), HYURLIsVolumeKey)).isTrue());
  EXPECT_FALSE(must(resourceValue(URL::file(scratchPath()), HYURLIsVolumeKey)).isTrue());
}

// Answers the localized name from another value of the same URL, and no type.
struct NameProvider final : ResourceProvider {
  static constexpr std::string_view kDependencies[] = {_kRBURLStatModeKey};
  // The localized name depends on the mode, so setting the mode makes it be asked for again. The
  // type depends on nothing and stays cached.
  static constexpr Property kProperties[] = {{HYURLLocalizedNameKey, kDependencies}, {HYURLTypeIdentifierKey, {}}};

  std::span<const Property> properties() const override { return kProperties; }
  Result<> setValue(const URL&, std::string_view, const Value&) override { return fail(Errno::NotPermitted); }
  Result<> prepareValues(const URL& url, std::span<const std::string_view> keys) override {
    batches.push_back(keys.size());
    for (const std::string_view key : keys) {
      // Answers are handed over by storing them for the URL. An empty Value is stored as well,
      // which records that there is none and saves asking again. The name comes from a nested
      // request for a key that this provider does not offer.
      setTemporaryResourceValue(url, key,
                                key == HYURLLocalizedNameKey ? QD_TRY(resourceValue(url, HYURLNameKey)) : Value());
    }
    return {};
  }

  // The number of keys in each request, in order.
  std::vector<size_t> batches;
};

TEST(ResourceValues, TheProviderIsAskedOnceForWhatIsNotCached) {
  NameProvider provider;
  setResourceProvider(&provider);
  // Declared after the provider and so run before the provider is destroyed, which keeps a
  // dangling pointer from staying installed.
  const ScopeExit remove([] { setResourceProvider(nullptr); });
  const URL url = URL::file(putFile("file"));
  const std::vector<std::string> keys{std::string(HYURLLocalizedNameKey), std::string(HYURLTypeIdentifierKey),
                                      std::string(HYURLIsDirectoryKey)};
  // The type is missing here because the provider has no value for it.
  const Dictionary expected{{HYURLLocalizedNameKey, "file"}, {HYURLIsDirectoryKey, false}};

  EXPECT_EQ(must(resourceValues(url, keys)), expected);
  EXPECT_EQ(must(resourceValues(url, keys)), expected);
  ASSERT_OK(setResourceValue(url, _kRBURLStatModeKey, 0600));
  EXPECT_EQ(must(resourceValues(url, keys)), expected);
  // The first call asks for two keys, as the directory key is not the provider's. The second finds
  // everything cached. After the mode is set, the localized name alone is asked for again.
  EXPECT_THAT(provider.batches, testing::ElementsAre(2, 1));

  EXPECT_FAILS(setResourceValue(url, HYURLLocalizedNameKey, "x"), Errno::NotPermitted);
  EXPECT_FAILS(resourceValue(URL::file(scratchPath("missing")), HYURLLocalizedNameKey), Errno::NoSuchFile);
}

}  // namespace
}  // namespace quodra::test
