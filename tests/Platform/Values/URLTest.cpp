#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(URL, KeepsItsTextAndRefusesWhatIsMalformed) {
  for (const char* text : {"tel:+123", "app:", "app://", "file:///", "file:/a", "http://u:p@[::1]:80//a//?#", "a/b?c",
                           "http://10.0.0.1:/x"}) {
    const auto url = URL::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->string(), text);
  }
  for (const char* text : {"", "a b", "http://[", "x:%zz", "http://é"}) EXPECT_FALSE(URL::parse(text)) << text;
}

// A scheme with an empty authority, as a question about a scheme's handlers makes it.
TEST(URL, ASchemeAloneSplitsAsTheGeneralParserSplitsIt) {
  for (const char* scheme : {"mailto", "Web+x.y-z0", "a", "file"}) {
    const std::string text = std::string(scheme) + "://";
    const auto url = URL::parse(text);
    ASSERT_TRUE(url) << text;
    const URLComponents& parts = url->components();
    EXPECT_EQ(parts.scheme, scheme);
    EXPECT_EQ(parts.host, "") << text;
    EXPECT_EQ(parts.path, "") << text;
    EXPECT_FALSE(parts.userInfo || parts.port || parts.query || parts.fragment) << text;
    EXPECT_EQ(url->string(), text);
    EXPECT_EQ(url->resolve("b")->string(), text + "/b");
  }
  for (const char* text : {"://", "1a://", "-a://", "a_b://", "a b://", "\xC3\xA9://", "a%41://"}) {
    EXPECT_FALSE(URL::parse(text)) << text;
  }
  EXPECT_EQ(URL::parse("a:b://")->components().scheme, "a");
}

TEST(URL, DecodesItsComponents) {
  const URL url = *URL::parse("HTTPS://example.org:8080/a%20b/c.txt/?x=1%262&flag&y=#top");
  EXPECT_TRUE(url.hasScheme("https"));
  EXPECT_EQ(url.host(), "example.org");
  EXPECT_EQ(url.path(), "/a b/c.txt");
  EXPECT_EQ(url.pathExtension(), "txt");
  EXPECT_EQ(url.queryItems(), (std::vector<URLQueryItem>{{"x", "1&2"}, {"flag", std::nullopt}, {"y", ""}}));
  EXPECT_EQ(encodeQuery(url.queryItems()), url.components().query);
  EXPECT_EQ(url.resolve("../d?e")->string(), "HTTPS://example.org:8080/a%20b/d?e");
  EXPECT_FALSE(url.fileSystemPath());
}

TEST(URL, FileURLsCarryAnyPath) {
  const URL folder = URL::file("/tmp/é #?%41", true);
  EXPECT_EQ(folder.string(), "file:///tmp/%C3%A9%20%23%3F%2541/");
  EXPECT_EQ(folder.path(), "/tmp/é #?%41");
  EXPECT_EQ(URL::file("/a b//").path(), "/a b");
  EXPECT_EQ(URL::file("//", true).path(), "/");
  EXPECT_EQ(URL::parse(folder.string())->fileSystemPath(), "/tmp/é #?%41");
  EXPECT_EQ(folder.appendingPathComponent("a b").deletingLastPathComponent(), folder);
  EXPECT_FALSE(URL::parse("file:///a%00b")->fileSystemPath());
  EXPECT_FALSE(URL::parse("file:a")->fileSystemPath());
}

// The commonest file URLs are split without the general parser, which an upper-case scheme still goes through.
TEST(URL, FileURLsSplitAsTheGeneralParserSplitsThem) {
  std::vector<std::string> paths = {
      "/",      "/a//b/", "////x", "/App%20known.app/", "/a%2Fb%2f", "/%zz", "/%4", "/a%", "/é", "/a?b", "/a#b",
      "/a?b#c", "",       "x"};
  for (int byte = 1; byte < 256; ++byte) paths.push_back("/a" + std::string(1, static_cast<char>(byte)) + "b");
  for (const std::string& path : paths) {
    const std::optional<URL> plain = URL::parse("file://" + path);
    const std::optional<URL> general = URL::parse("FILE://" + path);
    ASSERT_EQ(plain.has_value(), general.has_value()) << path;
    if (!plain) continue;
    const URLComponents &mine = plain->components(), &theirs = general->components();
    EXPECT_EQ(mine.scheme, "file");
    EXPECT_EQ(std::tie(mine.userInfo, mine.host, mine.port, mine.path, mine.query, mine.fragment),
              std::tie(theirs.userInfo, theirs.host, theirs.port, theirs.path, theirs.query, theirs.fragment))
        << path;
    EXPECT_EQ(plain->string(), "file://" + path);
    EXPECT_EQ(plain->path(), general->path()) << path;
  }
}

TEST(URL, PercentEscapesComeOffWhereTwoDigitsFollow) {
  const std::pair<const char*, const char*> cases[] = {
      {"a%20b%2F", "a b/"}, {"%41%42", "AB"}, {"%%41", "%A"}, {"%", "%"}, {"a%4", "a%4"}, {"%zz%", "%zz%"}, {"", ""}};
  for (const auto& [text, decoded] : cases) EXPECT_EQ(percentDecode(text), decoded) << text;
  EXPECT_EQ(percentEncode("a b/c~%", "/"), "a%20b/c~%25");
  EXPECT_EQ(percentEncode("é"), "%C3%A9");
  EXPECT_EQ(percentEncode("plain-text_1.2"), "plain-text_1.2");
  EXPECT_EQ(percentEncode("/a b:@!$&'()*+,=;#", "/!$&'()*+,=:@"), "/a%20b:@!$&'()*+,=%3B%23");
}

TEST(Path, ExtensionRule) {
  const std::pair<const char*, const char*> cases[] = {{"a.txt", "txt"}, {"/x/a.tar.gz/", "gz"}, {".profile", ""},
                                                       {"a.", ""},       {"v1.2 beta", ""},      {"a.d/b", ""}};
  for (const auto& [path, extension] : cases) EXPECT_EQ(pathExtension(path), extension) << path;
}

TEST(Path, ContainmentGoesByComponents) {
  EXPECT_EQ(pathRelativeTo("/a/b/c/", "/a/b/"), "c");
  EXPECT_EQ(pathRelativeTo("/a/b", "/a/b"), "");
  EXPECT_EQ(pathRelativeTo("/a", "/"), "a");
  EXPECT_FALSE(pathRelativeTo("/a/bc", "/a/b"));
  EXPECT_EQ(standardizedPath("/../a/./b//../c/"), "/a/c");
  EXPECT_TRUE(isContainedRelativePath("a/..b"));
  for (const char* path : {"", "/a", "..", "a/../.."}) EXPECT_FALSE(isContainedRelativePath(path)) << path;
  EXPECT_FALSE(isSinglePathComponent(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace quodra
