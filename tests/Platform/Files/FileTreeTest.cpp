#include <quodra/Platform/Files/FileTree.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

class FileTree : public testing::Test {
 protected:
  FileTree() {
    putFile("outside/secret", "secret");
    putFile("tree/tool", "12345", S_ISUID | 0755);
    putFile("tree/locked/note", "678");
    putLink("tree/way-out", scratchPath("outside"));
    must(setFileMode(scratchPath("tree/locked"), 0555));
  }
  ~FileTree() override {
    removeTree(source).ignore();
    removeTree(destination).ignore();
  }

  const std::string source = scratchPath("tree");
  const std::string destination = scratchPath("copy");
};

TEST_F(FileTree, ACopyKeepsLinksTimesAndPermissionsButNoSetIDBit) {
  const timespec longAgo[] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, scratchPath("tree/tool").c_str(), longAgo, 0), 0);
  uint64_t reported = 0;
  const auto progress = [&](uint64_t bytes) {
    reported = bytes;
    return Result<>();
  };
  ASSERT_OK(copyTree(source, destination, {.progress = progress}));

  EXPECT_EQ(contentsOf("copy/locked/note"), "678");
  EXPECT_EQ(must(readSymbolicLink(scratchPath("copy/way-out"))), scratchPath("outside"));
  const FileStatus tool = must(fileStatus(scratchPath("copy/tool")));
  EXPECT_EQ(tool.st_mode & ALLPERMS, 0755u);
  EXPECT_EQ(tool.st_mtime, 1000);
  EXPECT_EQ(reported, 8u);
  EXPECT_EQ(must(treeSize(destination)), 8u);
}

TEST_F(FileTree, AFailedCopyLeavesNothing) {
  for (int n = 1;; ++n) {
    const FileFault fault(n);
    const auto copied = copyTree(source, destination, {.durable = true});
    EXPECT_EQ(copied.has_value(), !fault.fired()) << n;
    EXPECT_EQ(fileExists(destination), copied.has_value()) << n;
    if (!fault.fired()) break;
  }
}

TEST_F(FileTree, RefusedCopiesHarmNothing) {
  EXPECT_FAILS(copyTree(source, scratchPath("outside")), Errno::Exists);
  EXPECT_EQ(contentsOf("outside/secret"), "secret");

  EXPECT_FAILS(copyTree(source, source + "/inner"), Errno::InvalidArgument);
  EXPECT_FALSE(fileExists(source + "/inner"));

  const auto onlyDirectories = [](int, const FileStatus& status) {
    return S_ISDIR(status.st_mode) ? Result<>() : fail(Errno::AccessDenied);
  };
  EXPECT_FAILS(copyTree(source, destination, {.admit = onlyDirectories}), Errno::AccessDenied);

  ASSERT_EQ(::mkfifo(scratchPath("tree/pipe").c_str(), 0600), 0);
  EXPECT_FAILS(copyTree(source, destination), Errno::NotSupported);
  EXPECT_FALSE(fileExists(destination));
}

TEST_F(FileTree, RemovalFollowsNoLink) {
  EXPECT_OK(removeTree(putLink("link", scratchPath("outside")) + "/"));
  EXPECT_OK(removeTree(source));
  EXPECT_OK(removeTree(source));
  EXPECT_THAT(must(listDirectory(scratchPath())), testing::ElementsAre("outside"));
  EXPECT_EQ(contentsOf("outside/secret"), "secret");
}

}  // namespace
}  // namespace quodra::test
