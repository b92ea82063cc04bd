// The registry's resource values of file URLs, in a client that maps the database and in one that has qdd answer.
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

// Runs unchanged in both kinds of client, so both must get the same values. The first check makes
// sure that the process really is of the kind meant, or the two runs could take the same way to
// the database.
void expectRegistryValues(const std::string& application, const std::string& letter, bool mapsDatabase) {
  EXPECT_EQ(_QDCurrentProcessMayMapDatabase(), mapsDatabase);
  const URL bundle = URL::file(application, true), file = URL::file(letter);
  const std::vector<std::string> keys = {std::string(HYURLIsApplicationKey), std::string(HYURLBundleIdentifierKey),
                                         std::string(HYURLLocalizedNameKey), std::string(HYURLIsPackageKey)};
  const Dictionary values = must(resourceValues(bundle, keys));
  EXPECT_TRUE(values[HYURLIsApplicationKey].isTrue());
  EXPECT_TRUE(values[HYURLIsPackageKey].isTrue());
  EXPECT_EQ(values[HYURLBundleIdentifierKey], Value("com.example.notes"));
  // The name comes from the English localization and not from the bundle's own name, and it keeps
  // the extension.
  EXPECT_EQ(values[HYURLLocalizedNameKey], Value("Notebook.app"));

  EXPECT_EQ(must(resourceValue(file, HYURLTypeIdentifierKey)), Value("public.plain-text"));
  // None is recorded as none, and asked no more.
  EXPECT_FALSE(must(resourceValue(file, HYURLBundleIdentifierKey)).exists());
  EXPECT_TRUE(cachedResourceValue(file, HYURLBundleIdentifierKey).has_value());
}

TEST(FileProperties, AnswerInEveryKindOfClient) {
  const RunningDevice device({app("Notes").localizedName("en", "Notebook")});
  const std::string application = device.bundle("com.example.notes").path;
  const std::string letter = putFile("Letter.txt", "Dear");
  expectRegistryValues(application, letter, true);
  ChildOptions reader = sandboxed();
  // The sandbox may read just the two paths asked about, so the values come from qdd, which
  // answers for files that the client itself may read.
  reader.profile->sandbox->readablePaths = {application, letter};
  runInChild(
      reader,
      [](const std::string& application, const std::string& letter) {
        expectRegistryValues(application, letter, false);
      },
      application, letter);

  // qdd reads nothing for a sandbox that may not.
  runInChild(
      sandboxed(),
      [](const std::string& letter) {
        const Result<Value> type = resourceValue(URL::file(letter), HYURLTypeIdentifierKey);
        ASSERT_FALSE(type);
        // The caller sees a general reading error, and the registry's own reason, that it is not
        // permitted, lies beneath it.
        EXPECT_TRUE(type.error().is(PlatformError::FileReadUnknown));
        EXPECT_TRUE(type.error().underlying()->is(Status::NotPermitted));
      },
      letter);
}

}  // namespace
}  // namespace quodra::test
