/*
 * Exercises file-system nodes against real files and links in a scratch directory, from creation
 * through caching, resolution, equality and coding to bundles, attributes, bookmarks and the
 * sandbox. Tests build nodes through nodeAt and move time on through age, so expiry is checked
 * without sleeping. Several write a file behind a node's back and then look at whether the node
 * still gives the old value, which makes the order of writing, ageing and reading part of the
 * test.
 */
#include <unistd.h>

#include <thread>

#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/ExtendedAttributes.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using enum FSNodeFlag;

FSNode nodeAt(const std::string& path, FSNodeFlags flags = {}) { return must(FSNodeCreateWithPath(path, flags)); }

// Hands the staleness check a time in the future. Each call counts from the present, so ages do
// not add up: 1s followed by 6s is six seconds, not seven.
void age(const FSNode& node, std::chrono::seconds by) { node.clearURLPropertyCacheIfStale(FSNode::Clock::now() + by); }

TEST(FSNode, CreationChecksWhatItIsAskedTo) {
  const std::string missing = scratchPath("missing");
  EXPECT_OK(FSNodeCreateWithPath(missing));
  // This function reports an absent file as an error number, where FSNodeCreateWithPath below
  // reports a Status. Without flags, as above, a missing path is no error.
  EXPECT_FAILS(FSNode::createWithFileSystemRepresentation(missing, MustExist), Errno::NoSuchFile);
  EXPECT_FAILS(FSNodeCreateWithPath(missing, Resolve), Status::FileNotFound);
  EXPECT_FAILS(FSNodeCreateWithURL(*URL::parse("https://example.com/")), Status::BadParameter);
  EXPECT_FAILS(_FSNodeCreateWithConfigurationString(-1), Status::BadParameter);

  const std::string file = putFile("real/file");
  // The link is in the directory part of the path, so Canonical has to resolve more than the last
  // component.
  EXPECT_EQ(nodeAt(putLink("link", "real") + "/file", Canonical).path(), file);

  const auto inCaches =
      _FSNodeCreateWithDirectoryInDomain(StandardDirectory::Caches, kLocalDomain, "x", true, IsDirectory);
  EXPECT_TRUE(directoryExists(devicePath("/Library/Caches/x")) && inCaches);
  // With false as its last argument the lookup fails for a directory that is not there, where the
  // call above, given true, left one behind.
  EXPECT_FAILS(_FSNodeCreateWithDirectoryInDomain(StandardDirectory::Documents, kSystemDomain, "", false),
               Status::DirectoryNotFound);
}

TEST(FSNode, ValuesAreCachedForFiveSecondsOrForEver) {
  const std::string path = putFile("file", "1");
  // MustExist makes creation read the file, so the length of 1 is cached before the file is
  // rewritten below. The two nodes have caches of their own although their paths are equal.
  const FSNode usual = nodeAt(path, MustExist), lasting = nodeAt(path, MustExist | UseFileCache);
  usual.setTemporaryResourceValue(7, "note");
  putFile(path, "22");

  age(usual, 1s);
  EXPECT_EQ(must(usual.getLength()), 1u);
  EXPECT_EQ(usual.getTemporaryResourceValue("note"), Value(7));
  age(usual, 6s);
  EXPECT_EQ(must(usual.getLength()), 2u);
  // A temporary value lives in the same cache, so it goes when the cached length does.
  EXPECT_FALSE(usual.getTemporaryResourceValue("note").exists());

  // UseFileCache keeps the values even after an hour. The copy below does not inherit that, which
  // is how it can empty the cache both share.
  age(lasting, 1h);
  EXPECT_EQ(must(lasting.getLength()), 1u);
  age(lasting.copy(), 6s);  // The copy expires, and the cache is the URL's.
  EXPECT_EQ(must(lasting.getLength()), 2u);
}

TEST(FSNode, OptionsDecideWhatCountsAsAValue) {
  const FSNode node = nodeAt(putDirectory("folder"));
  // Creation without flags read nothing, so there is no answer yet that needs no I/O.
  EXPECT_EQ(node.getIsDirectory_NoIO(), std::nullopt);
  // Empty options forbid reading the file, so the value is merely not cached. The default options
  // read it and find that a folder has no size, and AllowAbsent turns that same finding into
  // success.
  EXPECT_FAILS(node.getResourceValue(HYURLFileSizeKey, {}), Status::NotCached);
  EXPECT_FAILS(node.getResourceValue(HYURLFileSizeKey), Status::NoValue);
  EXPECT_OK(node.getResourceValue(HYURLFileSizeKey, ResourceOption::AllowAbsent));
  EXPECT_FAILS(node.setResourceValue(0700, _kRBURLStatModeKey, {}), Status::BadParameter);
  EXPECT_FAILS(node.setResourceValue({}, _kRBURLStatModeKey), Status::BadParameter);

  // The reads above also settled what kind of file this is, so the question that was open at the
  // start now has an answer without I/O.
  EXPECT_EQ(node.getIsDirectory_NoIO(), true);
  ASSERT_OK(removeFile(node.path()));
  age(node, 6s);
  // The cache has expired and the folder is gone, so this answer can come only from what the node
  // keeps outside the cache.
  EXPECT_TRUE(node.isDirectory()) << "the node itself remembers";
}

TEST(FSNode, LinksResolveToANodeThatRefersBack) {
  const std::string file = putFile("file"), link = putLink("link", "file");
  const FSNode target = nodeAt(link, Resolve);
  EXPECT_EQ(target.path(), file);
  EXPECT_TRUE(target.referringAliasNode()->isSymbolicLink());
  EXPECT_FALSE(target.referringAliasNode()->isAliasFile());
  // Resolving a node that is no link gives the same node back.
  EXPECT_TRUE(must(target.resolvedNodeWithFlags()).isSameNode(target));

  // IsDirectory is taken at the caller's word: the link is not followed, although it leads to a
  // regular file, and the next line gets a node that calls itself a directory.
  EXPECT_EQ(nodeAt(link, Resolve | IsDirectory).path(), link);
  EXPECT_TRUE(must(nodeAt(link).resolvedNodeWithFlags(IsDirectory)).isDirectory());
  EXPECT_FAILS(FSNodeCreateWithPath(putLink("broken", "nowhere"), Resolve), Status::FileNotFound);
  // A link to itself ends in an error instead of being followed without end.
  EXPECT_FAILS(FSNode::createWithFileSystemRepresentation(putLink("loop", "loop"), Resolve), Errno::LinkLoop);
}

TEST(FSNode, RelatedNodes) {
  const FSNode folder = nodeAt(scratchPath());
  // Nothing named sub exists; the trailing slash alone makes the child a directory.
  EXPECT_TRUE(must(folder.childNodeWithRelativePath("sub/")).isDirectory());
  EXPECT_EQ(must(folder.childNodeWithRelativePath("a/b c")).path(), scratchPath("a/b c"));
  EXPECT_FAILS(folder.childNodeWithRelativePath(""), Status::BadName);
  // The s suffix keeps all three bytes of the name. As a plain literal it would end at the zero
  // byte and pass as "a".
  EXPECT_FAILS(folder.childNodeWithRelativePath("a\0b"s), Status::BadPath);
  EXPECT_TRUE(must(folder.volumeNodeWithFlags()).isVolume());
  EXPECT_FAILS(folder.diskImageURLWithFlags(), Status::NoValue);

  // Without a volume the file goes into the temporary directory, and it comes with an open
  // descriptor.
  const TemporaryNode file = must(FSNode::createTemporaryNodeOnVolume(std::nullopt));
  EXPECT_TRUE(file.descriptor && file.node.isRegularFile());
  EXPECT_THAT(file.node.path(), testing::StartsWith(must(temporaryDirectory()) + "/qd-"));
  EXPECT_TRUE(directoryExists(must(FSNode::createTemporaryNodeOnVolume(folder, IsDirectory)).node.path()));
  // A temporary node is newly made, so a demand that it exist already is refused.
  EXPECT_FAILS(FSNode::createTemporaryNodeOnVolume(folder, MustExist), Status::BadParameter);
}

TEST(FSNode, NodesOfOneFileAreEqual) {
  const std::string file = putFile("file");
  // A hard link gives one file two names. Nodes of both must be equal and, for use in hashed
  // containers, must hash alike, while a symbolic link is a file of its own and differs from its
  // target.
  ASSERT_EQ(::link(file.c_str(), scratchPath("twin").c_str()), 0);
  EXPECT_EQ(nodeAt(file), nodeAt(scratchPath("twin")));
  EXPECT_EQ(nodeAt(file).hash(), nodeAt(scratchPath("twin")).hash());
  EXPECT_NE(nodeAt(file), nodeAt(putLink("link", "file")));
  // With no file to identify, the path decides.
  EXPECT_EQ(nodeAt("/missing"), nodeAt("/missing"));
  EXPECT_NE(nodeAt("/missing"), nodeAt("/also-missing"));
}

// Encodes the keys an FSNode is decoded from, but with values of the test's choosing, so that
// decoding can be given what a real node would not write.
struct ForgedNode {
  ForgedNode(const char* url, int64_t isDirectory) : url(url), isDirectory(isDirectory) {}
  // Reads nothing from the decoder and leaves the defaults below.
  explicit ForgedNode(Decoder&) {}
  void encodeWithCoder(Encoder& coder) const {
    coder.encode("URL", URL::parse(url));
    coder.encode("isDirectory", isDirectory);
  }

  // Not owned. The tests pass string literals, which outlive the object.
  const char* url = "";
  int64_t isDirectory = 0;
};

TEST(FSNode, DecodingTrustsNothing) {
  putDirectory("folder");
  // The round trip has to keep the resolved path, the directory state and the link the node was
  // reached through.
  const FSNode decoded = must(roundTrip(nodeAt(putLink("link", "folder"), Resolve)));
  EXPECT_THAT(decoded.description(), testing::EndsWith("{ isDir = y, path = '" + scratchPath("folder") + "' }"));
  EXPECT_EQ(decoded.referringAliasNode()->name(), "link");

  EXPECT_FAILS(roundTripAs<FSNode>(ForgedNode("https://example.com/", 0)), PlatformError::CoderCorrupt);
  // States outside the known range decode as unknown instead of failing. 258 is 0x102, which would
  // pass for 2 if it were cut to one byte before the check.
  for (const int64_t state : {3, -1, 258}) {
    EXPECT_EQ(must(roundTripAs<FSNode>(ForgedNode("file:///a", state))).getIsDirectory_NoIO(), std::nullopt) << state;
  }
}

TEST(FSNode, NamesAndKinds) {
  EXPECT_EQ(nodeAt("/missing/Photo.JPG").extension(), "jpg");
  EXPECT_EQ(nodeAt("/missing/Read Me").extension(), "");
  // The slash and 1023 letters make 1024 bytes, which leaves no room for a terminator in a buffer
  // of 1024.
  EXPECT_FAILS(nodeAt("/" + std::string(1023, 'a')).getFileSystemRepresentation(), Status::BadPath);
  EXPECT_FAILS(nodeAt("/missing").getOwner(), Status::IOError);

  // The mode alone does not decide: tool and tool.sh are both 0700, but only the one without an
  // extension counts as executable.
  EXPECT_TRUE(nodeAt(putFile("tool", "", 0700)).isExecutable());
  EXPECT_FALSE(nodeAt(putFile("tool.sh", "", 0700)).isExecutable());
  EXPECT_FALSE(nodeAt(putFile("text", "", 0600)).isExecutable());
  EXPECT_TRUE(nodeAt(putFile(".profile")).isHidden());
  // The ten minutes of tolerance allow for a file system whose clock differs from the process's.
  EXPECT_NEAR(must(nodeAt(putFile("new")).getContentModificationDate()).seconds, Date::now().seconds, 600);
}

TEST(FSNode, ABundlesFilesAreReadOnceWhileTheCacheLives) {
  const FSNode node = nodeAt(putDirectory("A.app"));
  // The first round looks before the files exist and then writes them. The second must fail just
  // the same, because the cache remembers that there was nothing to find.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FAILS(node.bundleInfoDictionary(), Status::NoValue);
    EXPECT_FAILS(node.getQVFType(), Status::NoValue);
    putPropertyList("A.app/Info.plist", {{"key", 1}});
    // Only the first eight bytes count, four for the type and four for the creator; the rest is
    // ignored.
    putFile("A.app/Contents/PkgInfo", "APPLabcd and more");
  }
  age(node, 6s);
  EXPECT_EQ(must(node.bundleInfoDictionary())["key"], Value(1));
  EXPECT_EQ(must(node.getQVFType()), (TypeAndCreator{fourCharacterCode("APPL"), fourCharacterCode("abcd")}));
  EXPECT_FAILS(nodeAt(putFile("file")).RBBundle(), Status::NoValue);
}

TEST(FSNode, AttributesAndTheInformationBlock) {
  const FSNode tool = nodeAt(putFile("tool", "", 0700)), folder = nodeAt(putDirectory("folder"));
  const auto set = tool.setExtendedAttribute(asBytes("value"), "name");
  // The file system under the scratch directory decides whether attributes can be stored at all.
  if (set.is(Errno::NotSupported)) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(asText(must(tool.extendedAttributeWithName("name"))), "value");
  // Removing an attribute that is already gone succeeds.
  for (int twice = 0; twice < 2; ++twice) EXPECT_OK(tool.setExtendedAttribute(std::nullopt, "name"));
  EXPECT_FAILS(tool.extendedAttributeWithName("name"), Errno::NoAttribute);
  EXPECT_FAILS(tool.extendedAttributeWithName(""), Status::BadParameter);

  EXPECT_FALSE(folder.hasPackageBit());
  const KestromInfo info{.type = fourCharacterCode("TEXT"), .flags = KestromInfo::kHasBundle};
  // Both nodes get the same block, so the differences below come from one being a folder: the
  // bundle flag makes a package only of a directory.
  for (const FSNode& node : {tool, folder})
    ASSERT_OK(node.setResourceValue(copyBytes(bytesOf(info)), _kRBURLKestromInfoKey));
  EXPECT_TRUE(folder.hasPackageBit());
  EXPECT_FALSE(tool.hasPackageBit());
  // Mode 0700 without an extension would make it executable, but the block it now carries
  // overrides that.
  EXPECT_FALSE(tool.isExecutable());

  // Written by path, past the node. The new node on the next line has a cache of its own and so
  // meets the five bytes, too few for a block.
  ASSERT_OK(setExtendedAttribute(tool.path(), "quodra.KestromInfo", asBytes("short")));
  EXPECT_FAILS(nodeAt(tool.path()).getKestromInfo(), Status::BadRecord);
}

TEST(FSNode, BookmarksAreCanonicalAbsolutePaths) {
  const std::string file = putFile("real/file");
  const Bytes data = must(nodeAt(putLink("link", "real") + "/file").bookmarkData());
  // The bookmark is the plain text of the canonical path, so the link it was made through does not
  // appear in it.
  EXPECT_EQ(asText(data), file);
  EXPECT_EQ(must(FSNodeBookmarkDataCopyName(data)), "file");
  EXPECT_EQ(must(FSNodeBookmarkDataGetVolumeIdentifier(data)), must(fileStatus(file)).st_dev);
  EXPECT_TRUE(must(FSNodeBookmarkDataCopyResolvedFSNode(asBytes("/missing/"))).isDirectory());

  // Bookmark data comes from outside and is checked before use: a path must be absolute, hold no
  // zero byte and stay below 1024 bytes.
  for (const std::string& bad : {""s, "relative"s, "/etc\0/x"s, "/" + std::string(1023, 'a')}) {
    EXPECT_FAILS(FSNodeBookmarkDataCopyResolvedFSNode(asBytes(bad)), Status::BadParameter);
    EXPECT_FAILS(FSNodeBookmarkDataCopyPath(asBytes(bad)), Status::BadParameter);
  }
}

TEST(FSNode, OnlyASandboxLimitsAccess) {
  ::setenv("QD_PROCESS_WILL_BE_SANDBOXED", "1", 1);
  const FSNode open = nodeAt(putDirectory("open/A.app")), closed = nodeAt(putDirectory("closed/B.app"));
  const URL web = *URL::parse("https://example.com/");
  // The variable set above limits nothing by itself; until a profile with a sandbox is loaded,
  // this process may write anywhere and open web addresses.
  EXPECT_TRUE(_FSNodeCanWriteFromSandbox(closed));
  EXPECT_TRUE(_FSCanReadURLFromSandbox(web));
  // Asked on behalf of an unknown process, the answer is no even while this process is
  // unrestricted.
  EXPECT_FALSE(_FSNodeCanReadFromSandbox(closed, ProcessIdentity::unknown()->auditToken()));

  // The profile is stored under the canonical path of the running executable and has no effect
  // until the identity is reloaded.
  ASSERT_OK(writeProfile(must(canonicalPath("/proc/self/exe")),
                         {.sandbox = Sandbox{.readablePaths = {scratchPath("open")}}}));
  must(ProcessIdentity::reloadCurrent());
  EXPECT_TRUE(_FSNodeCanReadMetadataFromSandbox(open));
  EXPECT_OK(open.RBBundle());
  // A readable path grants reading and metadata, not writing.
  EXPECT_FALSE(_FSNodeCanWriteFromSandbox(open));
  EXPECT_FALSE(_FSCanReadURLFromSandbox(web));
  EXPECT_FAILS(closed.RBBundle(), Status::SandboxDenied);
}

TEST(FSNode, ThreadsMayShareANodeWhileItsCacheIsEmptied) {
  const FSNode node = nodeAt(putFile("file", "123"));
  // Declared after the node, so the threads are joined before the node they refer to is destroyed.
  std::vector<std::jthread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      for (int round = 1; round <= 300; ++round) {
        EXPECT_FALSE(node.isDirectory());
        EXPECT_EQ(node.getLength().ok(), 3u);
        // The time moves on by ten seconds a round, twice the cache's lifetime, so the cache keeps
        // expiring while other threads read from it.
        age(node, round * 10s);
      }
    });
  }
}

}  // namespace
}  // namespace quodra::test
