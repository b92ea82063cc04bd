/*
 * Runs copyTree, moveTreeAt, treeSize and removeTree on real files in a scratch folder and looks
 * at what is on disk afterwards. One fixture builds a small tree with a set-user-ID file, a folder
 * without write permission and a link that leads out of the tree; a second one adds more files and
 * notes their contents, so that a move can be compared with them. Failures come from injector
 * objects that act while they are in scope. The tests that search for weak points raise the number
 * of the failing operation round by round, until a round passes in which nothing was left to fail.
 */
#include <filesystem>
#include <map>

#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

// 4 GiB. The shift is done in 64 bits, as 4 << 30 would overflow a 32-bit int.
constexpr uint64_t kSparseBytes = uint64_t{4} << 30;

class FileTree : public testing::Test {
 protected:
  // Two regular files of 5 and 3 bytes make the 8 bytes that the tests expect. The folder loses
  // its write permission last, because an ordinary user could not put the note into it afterwards.
  FileTree() {
    putFile("outside/secret", "secret");
    putFile("tree/tool", "12345", S_ISUID | 0755);
    putFile("tree/locked/note", "678");
    putLink("tree/way-out", scratchPath("outside"));
    must(setFileMode(scratchPath("tree/locked"), 0555));
  }
  // Tests move or remove these trees themselves, so either may be gone by now, which removeTree
  // accepts.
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
  // Keeps the number of the latest call. A final 8 shows that a running total is reported:
  // separate sizes would end with 5 or 3.
  const auto progress = [&](uint64_t bytes) {
    reported = bytes;
    return Result<>();
  };
  ASSERT_OK(copyTree(source, destination, {.progress = progress}));

  EXPECT_EQ(contentsOf("copy/locked/note"), "678");
  EXPECT_EQ(must(readSymbolicLink(scratchPath("copy/way-out"))), scratchPath("outside"));
  const FileStatus tool = must(fileStatus(scratchPath("copy/tool")));
  // ALLPERMS covers the set-ID bits too, so a copied S_ISUID would show up here as 04755.
  EXPECT_EQ(tool.st_mode & ALLPERMS, 0755u);
  EXPECT_EQ(tool.st_mtime, 1000);
  EXPECT_EQ(reported, 8u);
  EXPECT_EQ(must(treeSize(destination)), 8u);
}

TEST_F(FileTree, AFailedCopyLeavesNothing) {
  // Fails the first write, then the second, and so on. The loop ends with the first n that lies
  // beyond the last write, where the copy has to succeed.
  for (int n = 1;; ++n) {
    const FileFault fault(n);
    const auto copied = copyTree(source, destination, {.durable = true});
    EXPECT_EQ(copied.has_value(), !fault.fired()) << n;
    // Also what lets the next round start afresh, since a copy is refused where something exists.
    EXPECT_EQ(fileExists(destination), copied.has_value()) << n;
    if (!fault.fired()) break;
  }
}

TEST_F(FileTree, RefusedCopiesHarmNothing) {
  EXPECT_FAILS(copyTree(source, scratchPath("outside")), Errno::Exists);
  EXPECT_EQ(contentsOf("outside/secret"), "secret");

  // A copy placed inside its own source would keep meeting its own output.
  EXPECT_FAILS(copyTree(source, source + "/inner"), Errno::InvalidArgument);
  EXPECT_FALSE(fileExists(source + "/inner"));

  // Lets the folders pass and refuses the first file or link, so the copy fails when part of it
  // may already have been made.
  const auto onlyDirectories = [](int, const FileStatus& status) {
    return S_ISDIR(status.st_mode) ? Result<>() : fail(Errno::AccessDenied);
  };
  EXPECT_FAILS(copyTree(source, destination, {.admit = onlyDirectories}), Errno::AccessDenied);

  // The pipe comes last because it stays in the tree, and a copy of the whole tree fails from here
  // on.
  ASSERT_EQ(::mkfifo(scratchPath("tree/pipe").c_str(), 0600), 0);
  EXPECT_FAILS(copyTree(source, destination), Errno::NotSupported);
  EXPECT_FALSE(fileExists(destination));
}

TEST_F(FileTree, ACopyMakesNoMoreThanItsAllowance) {
  // The tree, two files, a folder and a link: five items of eight bytes.
  const struct {
    // Items first, then bytes. Both limits are inclusive: {5, 8} just fits, and one less of either
    // is refused.
    CopyAllowance allowance;
    bool fits;
  } cases[] = {{{5, 8}, true}, {{4, 8}, false}, {{5, 7}, false}};
  for (const auto& each : cases) {
    const auto copied = copyTree(source, destination, {.allowance = each.allowance});
    if (each.fits) {
      EXPECT_OK(copied);
      EXPECT_EQ(must(treeSize(destination)), 8u);
      // The next round needs the destination free, or it would fail with Exists instead of
      // QuotaExceeded.
      must(removeTree(destination));
    } else {
      EXPECT_FAILS(copied, Errno::QuotaExceeded);
      EXPECT_FALSE(fileExists(destination));
    }
  }

  // However large a file is, it is read no further than the allowance: this one would fill a small disk.
  const std::string sparse = scratchPath("sparse");
  // Growing the file writes no data, so it states 4 GiB and takes up next to no disk. The
  // temporary descriptor lives until the end of the statement, long enough for the call.
  must(resizeFile(must(createFile(sparse)).get(), kSparseBytes));
  uint64_t reported = 0;
  const auto progress = [&](uint64_t bytes) {
    reported = bytes;
    return Result<>();
  };
  EXPECT_FAILS(copyTree(sparse, destination, {.progress = progress, .allowance = CopyAllowance{1, 73}}),
               Errno::QuotaExceeded);
  // Holds as well if the copy is refused before the first byte, when the number stays 0.
  EXPECT_LE(reported, 73u);
  EXPECT_FALSE(fileExists(destination));
  must(removeFile(sparse));
}

TEST_F(FileTree, ALinkLeftOutIsNeitherFollowedNorMade) {
  ASSERT_OK(copyTree(source, destination, {.links = LinksInCopy::LeaveOut}));
  // The target of the link exists, so a link made here would be found whether or not fileExists
  // follows it.
  EXPECT_FALSE(fileExists(destination + "/way-out"));
  EXPECT_EQ(contentsOf("copy/locked/note"), "678");
  // Here the link is the root of the copy. Leaving it out would leave nothing to copy, which is
  // answered with an error instead of an empty success.
  EXPECT_FAILS(copyTree(source + "/way-out", scratchPath("alone"), {.links = LinksInCopy::LeaveOut}),
               Errno::NotSupported);
  EXPECT_FALSE(fileExists(scratchPath("alone")));
}

// The files of a tree by their paths in it, with their contents.
std::map<std::string, std::string> filesIn(const std::string& tree) {
  std::map<std::string, std::string> files;
  // The iterator would throw for a missing folder, while a tree that has been moved away simply
  // counts as empty.
  if (!fileExists(tree)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
    // is_regular_file follows links, so a link to a file needs the second test to be kept out.
    if (entry.is_regular_file() && !entry.is_symlink())
      files[std::filesystem::relative(entry.path(), tree).string()] = contentsOf(entry.path().string());
  }
  return files;
}

// The first rename, the move's own, is refused as one across volumes, and the n-th removal fails.
class MoveAcrossVolumes final : public FileFaultInjector {
 public:
  // With 2, the first removal counts down to 1 and passes, the second reaches 0 and fails, and
  // later ones go below 0 and pass. The default 0 starts past that point, so no removal fails, and
  // fired() has a meaning only for a positive number.
  explicit MoveAcrossVolumes(int failingRemoval = 0) : _remaining(failingRemoval) { setFileFaultInjector(this); }
  MoveAcrossVolumes(const MoveAcrossVolumes&) = delete;
  MoveAcrossVolumes& operator=(const MoveAcrossVolumes&) = delete;
  ~MoveAcrossVolumes() { setFileFaultInjector(nullptr); }

  bool fired() const { return _remaining <= 0; }

  int errnoFor(WriteOperation operation) override {
    // exchange answers the old value: false for the first rename, which gets EXDEV, and true for
    // later ones, which go through.
    if (operation == WriteOperation::Rename) return _hasRefusedRename.exchange(true) ? 0 : EXDEV;
    // Other operations stop at the first comparison and do not use up the count.
    return operation == WriteOperation::Remove && --_remaining == 0 ? EIO : 0;
  }

 private:
  std::atomic<int> _remaining;
  std::atomic<bool> _hasRefusedRename = false;
};

// moveTreeAt works on open folders and names. The descriptors are locals, so they stay open until
// it has returned, and QD_TRY hands the first failure to open one to the caller.
Result<MoveOutcome> moveInto(const std::string& from, const std::string& to, const CopyOptions& options = {}) {
  const FileDescriptor item = QD_TRY(openDirectory(from, Links::NoFollow));
  const FileDescriptor folder = QD_TRY(openDirectory(std::string(deletingLastPathComponent(from))));
  const FileDescriptor destination = QD_TRY(openDirectory(std::string(deletingLastPathComponent(to))));
  return moveTreeAt(folder.get(), std::string(lastPathComponent(from)), item.get(), destination.get(),
                    std::string(lastPathComponent(to)), options);
}

class Move : public FileTree {
 protected:
  // Adds 3 × 4 files to the two of the base fixture, which makes 14, with contents such as "1-2"
  // for f1/2.txt. The map is taken last so that it holds them all.
  Move() {
    for (int folder = 0; folder < 3; ++folder) {
      for (int file = 0; file < 4; ++file)
        putFile(format("tree/f%@/%@.txt", folder, file), format("%@-%@", folder, file));
    }
    files = filesIn(source);
  }

  std::map<std::string, std::string> files;
};

TEST_F(Move, RenamesWhereItCanAndCopiesAcrossVolumes) {
  ASSERT_OK(moveInto(source, destination));
  EXPECT_EQ(filesIn(destination), files);
  EXPECT_FALSE(fileExists(source));
  {
    // Forces the way back to copy and remove. The block ends the injection before the trees are
    // compared.
    const MoveAcrossVolumes acrossVolumes;
    const Result<MoveOutcome> moved = moveInto(destination, source);
    ASSERT_OK(moved);
    EXPECT_FALSE(moved->sourceLeft);
  }
  EXPECT_EQ(filesIn(source), files);
  EXPECT_FALSE(fileExists(destination));
}

TEST_F(Move, KeepsItsWholeCopyWhenARemovalOfTheSourceFails) {
  for (int n = 1;; ++n) {
    {
      const MoveAcrossVolumes fault(n);
      const Result<MoveOutcome> moved = moveInto(source, destination);
      ASSERT_OK(moved) << n;
      EXPECT_EQ(filesIn(destination), files) << n;
      if (!fault.fired()) {
        EXPECT_FALSE(moved->sourceLeft);
        EXPECT_FALSE(fileExists(source));
        break;
      }
      EXPECT_EQ(moved->sourceLeft, makeError(Errno::IO)) << n;
      ASSERT_TRUE(fileExists(source)) << n;
      // What is left has to be a part of the original with its contents unchanged. at() throws for
      // a path that was not there before.
      for (const auto& [path, contents] : filesIn(source)) EXPECT_EQ(files.at(path), contents) << path;
      // A folder that stays is as it was.
      if (fileExists(source + "/locked")) {
        EXPECT_EQ(must(fileStatus(source + "/locked")).st_mode & ALLPERMS, 0555u) << n;
      }
    }
    // Puts the tree back for the next round: the remains go and the whole copy takes their place.
    // The injector is already out of scope, so neither step is disturbed.
    must(removeTree(source));
    must(renameFile(destination, source));
  }
}

// What an application saves into the folder while it is copied stays where it was saved, and so does the folder.
TEST_F(Move, LeavesWhatWasSavedIntoTheSourceMeanwhile) {
  std::map<std::string, std::string> latest = files;
  // Five folders, fourteen files and a link: the last of them comes once every folder has been listed.
  constexpr int kItems = 20;
  int admitted = 0;
  const auto saveMeanwhile = [&](int, const FileStatus&) {
    // Equality makes the save happen once, however many more calls come.
    if (++admitted == kItems) {
      // The first path is new and the other two replace files that the copy may have read already.
      // Each is noted in latest as it is written.
      for (const std::string path : {"f0/saved.txt", "f1/0.txt", "f2/3.txt"})
        putFile(format("tree/%@", path), latest[path] = format("saved %@", path));
    }
    return Result<>();
  };
  const MoveAcrossVolumes acrossVolumes;
  const Result<MoveOutcome> moved = moveInto(source, destination, {.admit = saveMeanwhile});
  ASSERT_OK(moved);
  ASSERT_TRUE(moved->sourceLeft);
  EXPECT_TRUE(moved->sourceLeft->is(Errno::NotEmpty) || moved->sourceLeft->is(Errno::Busy)) << *moved->sourceLeft;
  const auto copied = filesIn(destination);
  const auto left = filesIn(source);
  for (const auto& [path, contents] : latest) {
    // A replaced file may have been copied before or after the save, so its latest contents may be
    // in either tree, but they must be in one.
    const bool kept =
        (copied.contains(path) && copied.at(path) == contents) || (left.contains(path) && left.at(path) == contents);
    EXPECT_TRUE(kept) << path << " was lost";
  }
  // Its folder had been listed before the file appeared, so the copy cannot have it and the source
  // must keep it.
  EXPECT_TRUE(left.contains("f0/saved.txt"));
}

TEST_F(FileTree, RemovalFollowsNoLink) {
  // A slash after a link usually makes the system go on to the folder behind it. Here the link
  // itself has to go and the folder has to stay.
  EXPECT_OK(removeTree(putLink("link", scratchPath("outside")) + "/"));
  EXPECT_OK(removeTree(source));
  // The second removal finds nothing and still succeeds.
  EXPECT_OK(removeTree(source));
  EXPECT_THAT(must(listDirectory(scratchPath())), testing::ElementsAre("outside"));
  EXPECT_EQ(contentsOf("outside/secret"), "secret");
}

}  // namespace
}  // namespace quodra::test
