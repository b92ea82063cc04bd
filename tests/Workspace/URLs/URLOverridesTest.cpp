/*
 * Tests how web links are turned into links that an installed application opens, and when they are
 * left alone. Each test sets up a device whose application claims chosen schemes, since an
 * override applies only if something opens its target. The built-in rules are run through one
 * table in two processes, and a second test puts the media store's own table on the device and
 * fills it partly with malformed entries. The last two check the helpers for news schemes and
 * office documents.
 */
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/URLs/MediaStoreLinks.h>
#include <quodra/Workspace/URLs/NewsURLs.h>
#include <quodra/Workspace/URLs/WebLinks.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

URL url(std::string_view text) { return URL::parse(text).value(); }

// A link that no rule changes comes back as it was, not as an empty text.
std::string overrideOf(std::string_view link) {
  return QDApplicationWorkspace::defaultWorkspace().URLOverrideForURL(url(link)).string();
}

// Builds one application that claims each given scheme; leaving a scheme out is how a test makes
// an override unavailable.
BundleBuilder opening(std::initializer_list<std::string_view> schemes) {
  BundleBuilder application = BundleBuilder::application("Opener");
  for (const std::string_view scheme : schemes) application.urlScheme(scheme);
  return application;
}

// Kept apart from the test so that the same table can run in this process and in a sandboxed
// child.
void expectOverrides() {
  constexpr std::string_view kUnchanged;
  // Hosts match without regard to case and at a dot only: north.maps.example.com counts,
  // roadmaps.example.com does not. Escapes are carried over as they stand, so a%26admin%3D1%23
  // remains one value and adds no parameter. A news path that begins with two slashes is put
  // behind an empty authority, giving four slashes, so "evil" stays part of the path and does not
  // become the host.
  constexpr std::pair<std::string_view, std::string_view> kCases[] = {
      {"HTTPS://Maps.Example.com/place?q=a%20b", "maps:q=a%20b"},
      {"http://north.maps.example.com?q=1", "maps:q=1"},
      {"https://maps.example.com/place", kUnchanged},
      {"https://roadmaps.example.com/?q=1", kUnchanged},
      {"ftp://maps.example.com/?q=1", kUnchanged},
      {"https://friends.mail.example.net/a?b", "zov1://friends.mail.example.net/a?b"},
      {"https://friends.mail.example.net?b", kUnchanged},
      {"http://devices.mail.example.net", "yuvo1://devices.mail.example.net"},
      {"https://www.cirrex.example/vemlock/sps?x&invitation_id=a%26admin%3D1%23",
       "album-invite://invitation?id=a%26admin%3D1%23"},
      {"https://www.cirrex.example/brightreel/join?invitation_id=", kUnchanged},
      {"https://welcome.cirrex.example/Email/Prefs/x?a=1", "prefs:root=VORSET&a=1"},
      {"http://welcome.cirrex.example/email/prefs?a=1", kUnchanged},
      {"https://www.cirrex.example/stavlin-live/me%40evil%3Fx", "x-stavlin-live://me%40evil%3Fx"},
      {"https://www.cirrex.example/stavlin-live/talk#a:nooverride", kUnchanged},
      {"https://cirrex.example/SHARE/1#t", "cirrex-sharing://cirrex.example/SHARE/1#t"},
      {"https://www.cirrex.example/v/1", "cirrex-vetting://www.cirrex.example/v/1"},
      {"https://www.cirrex.example/share/", kUnchanged},
      {"https://www.cirrex.example/notes/1#:nooverride", kUnchanged},
      {"https://welcome.cirrex.example/family/messages?id=7", "family://messages?id=7"},
      {"https://merchants.example.com/a%26b/c?body=hi", "sms://open?service=Textura&recipient=a%26b&body=hi"},
      {"https://merchants.example.com/", kUnchanged},
      {"https://melotra.example/Software/1", "marketry-secure://melotra.example/Software/1"},
      {"https://melotra.example/all?shelf=software", "marketry-secure://melotra.example/all?shelf=software"},
      {"http://melotra.example/software/1", kUnchanged},  // Nothing opens "marketry".
      {"https://me@news.example.com:8/story?a#b", "zorvelnewss:/story?a#b"},
      {"https://news.example.com//evil/story", "zorvelnewss:////evil/story"},
      {"http://news.example.com/story", kUnchanged},  // Nothing opens "zorvelnews".
  };
  // An empty expectation means that the link itself must come back.
  for (const auto& [link, expected] : kCases) EXPECT_EQ(overrideOf(link), expected.empty() ? link : expected);
}

TEST(URLOverrides, AreTheSameInEveryClient) {
  // The list lacks "marketry" and "zorvelnews", which is why the plain http links to those two
  // hosts stay unchanged.
  const RunningDevice device(
      {}, {opening({"maps", "zov1", "yuvo1", "album-invite", "prefs", "x-stavlin-live", "cirrex-sharing",
                    "cirrex-vetting", "family", "sms", "marketry-secure", "zorvelnewss"})});
  expectOverrides();
  runInChild(sandboxed(), [] { expectOverrides(); });

  const auto& workspace = QDApplicationWorkspace::defaultWorkspace();
  // With a query the link becomes a maps: link, which the application opens. Without one it stays
  // https, which nothing here claims.
  EXPECT_OK(workspace.isApplicationAvailableToOpenURL(url("https://maps.example.com/?q=1")));
  EXPECT_FAILS(workspace.isApplicationAvailableToOpenURL(url("https://maps.example.com/")), Status::NoRecord);

  must(applyRestrictions("test", {{restrictionKeys::kAllowNews, false}}));
  // Polls, because the restriction may take a moment to reach this process; after that the news
  // link is no longer rewritten.
  EXPECT_TRUE(eventually([] { return overrideOf("https://news.example.com/a") == "https://news.example.com/a"; }));
}

TEST(URLOverrides, FollowTheMediaStoresOwnTableWhateverItHolds) {
  // The host pattern "(" is no valid regular expression; it must be passed over without losing
  // "^shop" beside it.
  const auto entry = [](Value mapping, Array paths) {
    return Dictionary{{"scheme-mapping", mapping}, {"host-patterns", Array{"(", "^shop"}}, {"path-patterns", paths}};
  };
  // The first entry is no dictionary, the second has a text for its mapping, and the third has no
  // path patterns and so matches nothing. The fourth holds a number that is skipped before
  // "^/film", which sends /film/1 to films: while /other stays. The last maps https and http onto
  // each other.
  const Array entries{1, entry("text", {"."}), entry(Dictionary{{"https", "films"}}, {}),
                      entry(Dictionary{{"https", "films"}}, {7, "^/film"}),
                      entry(Dictionary{{"https", "http"}, {"http", "https"}}, {"^/circle"})};
  putPropertyList(devicePath(kMediaStoreTablePath), {{"p2-url-resolution", entries}, {"Media", "SHOP"}});
  // Marks the claims on http and https as private, so that a query which excludes private schemes
  // finds nobody for them.
  const Dictionary isPrivate{{"RBBundleURLIsPrivate", true}};
  const RunningDevice device(
      {}, {opening({"films", "marketry-secure"}).urlScheme("http", isPrivate).urlScheme("https", isPrivate)});

  EXPECT_EQ(overrideOf("https://shop.example/film/1"), "films://shop.example/film/1");
  EXPECT_EQ(overrideOf("https://shop.example/other"), "https://shop.example/other");
  // The table on the device replaces the built-in rule for this host, although an application for
  // "marketry-secure" is installed.
  EXPECT_EQ(overrideOf("https://melotra.example/software/1"), "https://melotra.example/software/1");
  // The two schemes of this entry lead back to each other; the lookup still has to end, here with
  // no application found.
  EXPECT_FAILS(QDApplicationWorkspace::defaultWorkspace().isApplicationAvailableToOpenURL(
                   url("https://shop.example/circle"), PrivateSchemes::Excluded),
               Status::NoRecord);

  // The table gives "SHOP" for this key, which matches the host in any case. "Software" is absent
  // from the table and still matches by its built-in pattern, while a key known to neither matches
  // nothing.
  EXPECT_TRUE(conformsToOverridePatternWithKey(url("https://shop.example/"), "Media"));
  EXPECT_TRUE(conformsToOverridePatternWithKey(url("https://melotra.example/software/1"), "Software"));
  EXPECT_FALSE(conformsToOverridePatternWithKey(url("https://shop.example/"), "Unknown"));
}

TEST(NewsURLs, MoveBetweenSchemes) {
  EXPECT_EQ(_QDNewsClaimsURLScheme("ZORVELNEWSS"), NewsScheme::Secure);
  EXPECT_EQ(_QDNewsClaimsURLScheme("Feed"), NewsScheme::Feed);
  EXPECT_EQ(_QDNewsClaimsURLScheme("https"), NewsScheme::None);
  // Only the scheme changes, and only for news links: a feed link passes through this function
  // untouched.
  EXPECT_EQ(_QDRewriteNewsURLAsHTTPURL(url("ZorvelNews://a/b?c")), url("http://a/b?c"));
  EXPECT_EQ(_QDRewriteNewsURLAsHTTPURL(url("feed://a/b")), url("feed://a/b"));
  EXPECT_EQ(_QDRewriteNewsURLAsPodcastsURL(url("feed://a/b")), url("podcast://a/b"));
}

TEST(WebLinks, NameAnOfficeDocumentAndItsApplication) {
  const RunningDevice device({}, {BundleBuilder::application("Writer").identifier("com.zorvel.Folvane")});
  // The fragment holds the application's word, a further part, and the escaped document name. The
  // name shown is that of the installed application, "Writer", not the word in the link.
  const URL letter = url("https://www.cirrex.example/IW/#folvane/1/Dear%20all");
  EXPECT_EQ(TrellinApplicationName(letter), "Writer");
  EXPECT_EQ(TrellinDocumentName(letter), "Dear all");

  // With no application installed for the word, its capitalised form serves as the name. The
  // fragment ends before a document name, hence nullopt.
  const URL slides = url("https://www.cirrex.example/iw#stavlin/1");
  EXPECT_EQ(TrellinApplicationName(slides), "Stavlin");
  EXPECT_EQ(TrellinDocumentName(slides), std::nullopt);
  EXPECT_FALSE(isTrellinURL(url("https://www.cirrex.example/iw")));
}

}  // namespace
}  // namespace quodra::test
