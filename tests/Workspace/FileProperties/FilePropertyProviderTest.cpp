#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Workspace/FileProperties/FilePropertyProvider.h>
#include <quodra/Workspace/FileProperties/FilePropertyValues.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using FileProperties = LocalRegistry;

Value valueOf(const std::string& path, std::string_view key, bool isDirectory = false) {
  return must(resourceValue(URL::file(path, isDirectory), key));
}

bool hasBundleBit(const std::string& path) {
  return must(_FSNodeGetKestromInfo(nodeAt(path))).flags & KestromInfo::kHasBundle;
}

TEST_F(FileProperties, AnApplicationAFolderAndAFileEachAnswerAll) {
  const InstalledBundle notes = install(BundleBuilder::application("Notes").localizedName("en", "Notebook"));
  const std::string folder = putDirectory("Folder");
  const std::string file = putFile("Folder/letter.txt", "Dear");

  EXPECT_TRUE(valueOf(notes.path, HYURLIsPackageKey, true).isTrue());
  EXPECT_TRUE(valueOf(notes.path, HYURLIsApplicationKey, true).isTrue());
  EXPECT_EQ(valueOf(notes.path, HYURLBundleIdentifierKey, true), Value("com.example.notes"));
  EXPECT_EQ(valueOf(notes.path, HYURLLocalizedNameKey, true), Value("Notebook.app"));
  EXPECT_EQ(valueOf(notes.path, HYURLDistinctLocalizedNameKey, true), Value("Notebook.app"));
  EXPECT_FALSE(valueOf(notes.path, HYURLCanSetHiddenExtensionKey, true).isTrue());
  EXPECT_EQ(valueOf(notes.path, HYURLLocalizedNameDictionaryKey, true)["en"], Value("Notebook.app"));
  EXPECT_TRUE(valueOf(notes.path, HYURLApplicationArchitecturesKey, true).array());

  const struct {
    std::string path;
    bool isDirectory;
  } others[] = {{folder, true}, {file, false}};
  for (const auto& other : others) {
    const std::string& path = other.path;
    const auto value = [&](std::string_view key) { return valueOf(other.path, key, other.isDirectory); };
    EXPECT_FALSE(value(HYURLIsPackageKey).isTrue()) << path;
    EXPECT_FALSE(value(HYURLIsApplicationKey).isTrue()) << path;
    EXPECT_FALSE(value(HYURLBundleIdentifierKey).exists()) << path;
    EXPECT_FALSE(value(HYURLApplicationArchitecturesKey).exists()) << path;
    EXPECT_FALSE(value(HYURLArchitecturesValidOnCurrentSystemKey).exists()) << path;
    // Its localized name is its name.
    EXPECT_FALSE(value(HYURLDistinctLocalizedNameKey).exists()) << path;
    EXPECT_TRUE(value(HYURLLocalizedTypeDescriptionKey).string()) << path;
    EXPECT_TRUE(value(HYURLVolumeLocalizedNameKey).string()) << path;
  }
  EXPECT_EQ(valueOf(file, HYURLTypeIdentifierKey), Value("public.plain-text"));
  EXPECT_EQ(valueOf(file, HYURLLocalizedNameComponentsKey), Value(Array{"letter", "txt"}));
  EXPECT_TRUE(valueOf(file, HYURLCanSetHiddenExtensionKey).isTrue());
}

TEST_F(FileProperties, OnlyADirectoryTakesThePackageBit) {
  const std::string folder = putDirectory("Folder");
  const std::string file = putFile("plain", "text");
  const URL folderURL = URL::file(folder, true);

  ASSERT_OK(setResourceValue(folderURL, HYURLIsPackageKey, true));
  EXPECT_TRUE(hasBundleBit(folder));
  EXPECT_FALSE(cachedResourceValue(folderURL, HYURLIsPackageKey));
  EXPECT_TRUE(valueOf(folder, HYURLIsPackageKey, true).isTrue());
  ASSERT_OK(setResourceValue(folderURL, HYURLIsPackageKey, false));
  EXPECT_FALSE(hasBundleBit(folder));

  ASSERT_OK(setResourceValue(URL::file(file), HYURLIsPackageKey, true));
  EXPECT_FALSE(hasBundleBit(file));
  // A property without a setter takes the value for the cache alone, and an absent one clears it.
  const URL fileURL = URL::file(file);
  setTemporaryResourceValue(fileURL, HYURLLocalizedNameKey, "Kept");
  const std::pair<std::string_view, Value> clearing[] = {{HYURLLocalizedNameKey, Value()}};
  ASSERT_OK(QDPropertyProviderSetValues(fileURL, clearing));
  EXPECT_FALSE(cachedResourceValue(fileURL, HYURLLocalizedNameKey));
}

TEST_F(FileProperties, WhatCannotBeMadeANodeFails) {
  const URL web = *URL::parse("https://example.com/a.txt");
  const std::pair<std::string_view, Value> setting[] = {{HYURLIsPackageKey, true}};
  const Result<> set = QDPropertyProviderSetValues(web, setting);
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().is(PlatformError::FileWriteUnknown)) << set.error().description();

  const std::string_view asking[] = {HYURLIsPackageKey};
  const Result<> prepared = QDPropertyProviderPrepareValues(web, asking);
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().is(PlatformError::FileReadUnknown)) << prepared.error().description();
}

}  // namespace
}  // namespace quodra::test
