// ICU, libcrypto and libuuid are loaded only by what needs them, never by the questions that every application asks,
// and uriparser only by a URL that has more than a scheme.
#include <fstream>

#include <quodra/Platform/Crypto/Sealing.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/PlugIns/PlugInMatching.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>

namespace quodra::test {
namespace {

// The order matters: results are collected in it and compared as vectors, so an expected list must
// follow it too.
constexpr std::string_view kHeavyLibraries[] = {"libicuuc", "libicui18n", "libcrypto", "libuuid", "liburiparser"};

// Those of the heavy libraries that this process has mapped, in the order above.
std::vector<std::string> heavyLibrariesMapped() {
  // The kernel lists each mapped file with its path here, so a library counts however it was
  // loaded, at start or later.
  std::ifstream maps("/proc/self/maps");
  std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  std::vector<std::string> found;
  for (const std::string_view library : kHeavyLibraries) {
    // The slash and ".so" tie the match to a whole library name: "/usr/lib/libuuid.so.1" counts, a
    // file called "/libuuid-extra.so" does not.
    if (mapped.find(std::string("/") + std::string(library) + ".so") != std::string::npos) found.emplace_back(library);
  }
  return found;
}

void askAboutAnApplication() {
  const auto mail = QDApplicationProxy::applicationProxyForIdentifier("com.example.mail");
  EXPECT_EQ(mail->localizedName(), "Mail");
}

void askAboutAScheme() {
  const auto handlers = QDApplicationWorkspace::defaultWorkspace().applicationsAvailableForHandlingURLScheme("mailto");
  ASSERT_EQ(handlers.size(), 1u);
  EXPECT_EQ(handlers[0]->bundleIdentifier(), "com.example.mail");
}

// One thing to ask, and the heavy libraries that must be mapped afterwards. The function is a
// plain pointer, so an entry's lambda cannot capture.
struct Question {
  const char* what;
  void (*ask)();
  std::vector<std::string> loads;
};

const Question kQuestions[] = {
    {"an application", askAboutAnApplication, {}},
    {"a scheme", askAboutAScheme, {}},
    {"a URL with a path",
     [] { EXPECT_EQ(URL::parse("mailto:someone@example.org")->scheme(), "mailto"); },
     {"liburiparser"}},
    {"an exact plug-in identifier in ASCII",
     [] {
       // Only the string marked with "=" is an exact one, so "<b" is left out. Staying within
       // ASCII, the work must not bring in ICU; the next entry is its counterpart.
       EXPECT_EQ(exactStringsIn(Array{"=com.example.a", "<b"}), std::vector<std::string>{"com.example.a"});
     },
     {}},
    {"an exact plug-in identifier beyond ASCII",
     [] { EXPECT_EQ(exactStringsIn("=\xC3\xA9lan"), std::vector<std::string>{"\xC3\xA9lan"}); },
     {"libicuuc", "libicui18n"}},
    {"the folded case of text beyond ASCII",
     [] { EXPECT_EQ(caseFolded("\xC3\x84rger"), "\xC3\xA4rger"); },
     {"libicuuc", "libicui18n"}},
    {"a sealed secret",
     [] {
       // Sealing and unsealing with the same key must give the text back, so both directions run
       // before the mappings are read.
       const Bytes key(kSealingKeySize, 7);
       EXPECT_EQ(unseal(key, seal(key, asBytes("secret"), {}), {}), copyBytes(asBytes("secret")));
     },
     {"libcrypto"}},
    {"a new UUID", [] { EXPECT_EQ(UUID::parse(UUID::random().string())->string().size(), 36u); }, {"libuuid"}},
};

// Each question gets a process of its own, because a library that one question loaded would still
// be mapped when the next is asked. The device is set up in the parent, and the check at the start
// proves that nothing from there had already mapped a heavy library, which would make the second
// check meaningless.
TEST(HeavyLibraries, AreLoadedOnlyByTheQuestionsThatNeedThem) {
  const RunningDevice device({}, {BundleBuilder::application("Mail").urlScheme("mailto")});
  for (size_t index = 0; index < std::size(kQuestions); ++index) {
    SCOPED_TRACE(kQuestions[index].what);
    runInChild(
        {},
        [](size_t index) {
          EXPECT_EQ(heavyLibrariesMapped(), std::vector<std::string>()) << "at the start";
          kQuestions[index].ask();
          EXPECT_EQ(heavyLibrariesMapped(), kQuestions[index].loads);
        },
        index);
  }
}

}  // namespace
}  // namespace quodra::test
