/*
 * Checks whole-file reads, atomic writes, listings, modes, unique names, renames, locks, mappings
 * and sealed memory against a real Linux kernel. Each test makes its own files in the scratch
 * folder and compares the result with what the system itself says, through file status, /proc or
 * direct system calls. The listing tests count the open descriptors before and after, so whatever
 * they keep open in between has to be part of the sum.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <quodra/Platform/Files/FileLock.h>
#include <quodra/Platform/Files/MappedFile.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Log/Format.h>
#include <tests/Support/FileFault.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

TEST(Files, ReadingIsBoundedAndNeverBlocks) {
  const std::string file = putFile("file", "12345");
  EXPECT_OK(readFile(file, 5));
  // The limit is inclusive: five bytes pass a limit of 5 and fail one of 4.
  EXPECT_FAILS(readFile(file, 4), Errno::FileTooLarge);
  // Passed on as a C string, this path would end at the null character and open the existing file.
  EXPECT_FAILS(readFile(file + '\0' + "x"), Errno::NoSuchFile);
  EXPECT_FAILS(readFile(scratchPath()), Errno::IsDirectory);

  // Opening a pipe for reading normally waits for a writer. None comes here, so a plain open would
  // hang the test.
  ASSERT_EQ(::mkfifo(scratchPath("pipe").c_str(), 0600), 0);
  EXPECT_FAILS(readFile(scratchPath("pipe")), Errno::InvalidArgument);

  // The kernel's files state a size of 0.
  EXPECT_THAT(contentsOf("/proc/self/status"), testing::HasSubstr("\nPid:"));
  EXPECT_THAT(contentsOf("/proc/self/smaps"), testing::HasSubstr("[vsyscall]"));  // the last of many chunks
  // With a stated size of 0, the limit can be enforced only by counting the bytes that are read.
  EXPECT_FAILS(readFile("/proc/self/status", 10), Errno::FileTooLarge);
}

TEST(Files, AnAtomicWriteLeavesTheOldOrTheNewWhicheverStepFails) {
  int failures = 0;
  for (int n = 1;; ++n) {
    // Written before the fault exists, so that the setup does not use up the count.
    const std::string file = putFile("file", "old");
    const FileFault fault(n, ENOSPC);
    const auto written = writeFileAtomically(file, "new");
    EXPECT_EQ(contentsOf(file), written ? "new" : "old") << n;
    // No temporary file may remain beside the target, whether the write succeeded or failed.
    EXPECT_THAT(must(listDirectory(scratchPath())), ElementsAre("file")) << n;
    // Rounds 1 to 5 add one each. The sixth finds no step left to fail, adds nothing and ends the
    // loop.
    failures += written.is(Errno::NoSpace);
    if (!fault.fired()) break;
  }
  EXPECT_EQ(failures, 5) << "create, write, sync, close and rename";
}

// The count includes the descriptor that this listing itself has open. It is in every count alike,
// so differences between two counts are right.
size_t openDescriptors() { return must(listDirectory("/proc/self/fd")).size(); }

TEST(Files, AListingIsSortedAndLeavesNoDescriptorOpen) {
  putFile("b");
  putFile("a/c");
  const size_t before = openDescriptors();
  EXPECT_THAT(must(listDirectory(scratchPath())), ElementsAre("a", "b"));
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_FAILS(listDirectory(scratchPath("missing")), Errno::NoSuchFile);
  EXPECT_FAILS(listDirectory(scratchPath("b")), Errno::NotDirectory);
  EXPECT_EQ(openDescriptors(), before);

  // A caller's descriptor stays open and can be listed again.
  const FileDescriptor directory = must(openDirectory(scratchPath()));
  EXPECT_THAT(must(listDirectory(directory.get())), ElementsAre("a", "b"));
  // A directory's read position belongs to the open descriptor and its duplicates. If the first
  // listing left it at the end, this one would come back empty.
  EXPECT_THAT(must(listDirectory(directory.get())), ElementsAre("a", "b"));
  EXPECT_EQ(openDescriptors(), before + 1);
}

// An access time from before the last change is one that an ordinary listing brings up to date. The root folder
// belongs to somebody else unless this runs as root, and is listed all the same.
TEST(Files, ADirectoryOpenedToBeListedKeepsItsAccessTime) {
  putFile("a");
  const std::string folder = scratchPath();
  // The first entry is the access time and the second the modification time, for which UTIME_NOW
  // makes the seconds irrelevant.
  const timespec times[] = {{.tv_sec = 1'000'000'000, .tv_nsec = 0}, {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
  const size_t before = openDescriptors();
  EXPECT_THAT(must(listOpenedDirectory(must(openDirectoryToList(folder, Links::NoFollow)))), ElementsAre("a"));
  // Read before anything else lists the folder, since an ordinary listing could change this time.
  EXPECT_EQ(must(fileStatus(folder)).st_atim.tv_sec, 1'000'000'000);

  EXPECT_THAT(must(listOpenedDirectory(must(openDirectoryToList("/")))), testing::Contains("proc"));
  EXPECT_FAILS(openDirectoryToList(scratchPath("a")), Errno::NotDirectory);
  EXPECT_FAILS(openDirectoryToList(scratchPath("missing")), Errno::NoSuchFile);
  EXPECT_EQ(openDescriptors(), before);
}

// More entries than one read of the directory returns.
TEST(Files, AListingReadsALargeDirectoryWhole) {
  std::vector<std::string> names;
  // The padding keeps the order of creation equal to the sorted order: without it "10" would come
  // before "9". 400 names of 203 characters come to more than 80,000 bytes.
  for (int i = 0; i < 400; ++i) names.push_back(format("%03d", i) + std::string(200, 'x'));
  for (const std::string& name : names) putFile(name);
  EXPECT_EQ(must(listDirectory(scratchPath())), names);
}

// This mask would cut 0664 down to 0600 and 0755 down to 0700 if the mode were merely passed along
// at creation.
TEST(Files, ModesDoNotDependOnTheUmask) {
  ::umask(077);
  const std::string file = putFile("a/b/file", "", 0664);
  EXPECT_EQ(must(fileStatus(file)).st_mode & ALLPERMS, 0664u);
  EXPECT_EQ(must(fileStatus(scratchPath("a"))).st_mode & ALLPERMS, 0755u);
  EXPECT_FAILS(makeDirectories(file), Errno::Exists);
}

TEST(Files, UniqueNamesAreFreshAndPrivate) {
  // The first name tried is reported as taken, so makeUniqueFile has to go on to another one
  // instead of failing.
  const FileFault collision(WriteOperation::Create, 1, EEXIST);
  const UniqueFile file = must(makeUniqueFile(scratchPath("X-XXXXXXXX")));
  const std::string directory = must(makeUniqueDirectory(scratchPath("X-XXXXXXXX")));
  EXPECT_THAT(file.path, testing::MatchesRegex(".*/X-[a-z2-7]{8}"));
  EXPECT_EQ(must(fileStatus(file.path)).st_mode & ALLPERMS, 0600u);
  EXPECT_EQ(must(fileStatus(directory)).st_mode & ALLPERMS, 0700u);
}

TEST(Files, RenamingCanRefuseOrExchange) {
  const std::string a = putFile("a", "A"), b = putFile("b", "B");
  EXPECT_FAILS(renameFile(a, b, RenameMode::Exclusive), Errno::Exists);
  // An exchange needs both files, so it also shows that the refused rename left them in place.
  ASSERT_OK(renameFile(a, b, RenameMode::Exchange));
  EXPECT_EQ(contentsOf(a) + contentsOf(b), "BA");
}

TEST(FileLock, ExcludesUntilItDies) {
  const std::string path = scratchPath("lock");
  {
    const FileLock lock = must(FileLock::acquire(path));
    // Refused even within one process, where classic fcntl record locks would let the second
    // request through.
    EXPECT_FAILS(FileLock::tryAcquire(path), Errno::TryAgain);
  }
  EXPECT_OK(FileLock::tryAcquire(path));
}

TEST(MappedFile, OnlyASharedMappingWritesThrough) {
  const FileDescriptor file = must(createFile(scratchPath("file")));
  // A new file is empty, and touching a mapped page that lies wholly past the end of its file
  // raises SIGBUS.
  ASSERT_OK(resizeFile(file.get(), 2));
  // The mapping is a temporary and is gone at the end of the statement, so the byte has to reach
  // the file without it.
  must(MappedFile::map(file.get(), 2, MappedFile::Access::ReadWrite)).mutableBytes()[0] = 'a';
  must(MappedFile::map(file.get(), 2, MappedFile::Access::CopyOnWrite)).mutableBytes()[1] = 'b';
  // The length is given because a string_view made from the bare literal would stop at the null
  // byte, which stands where 'b' must not have arrived.
  EXPECT_EQ(asText(must(MappedFile::open(scratchPath("file"))).bytes()), std::string_view("a\0", 2));
}

TEST(SealedMemory, CannotBeChangedByWhoeverHoldsIt) {
  const SealedMemory memory = must(SealedMemory::create(asBytes("image")));
  EXPECT_EQ(::pwrite(memory.descriptor(), "x", 1, 0), -1);
  EXPECT_EQ(::ftruncate(memory.descriptor(), 0), -1);
  // adopt takes over the descriptor it is given. The duplicate lets memory keep its own.
  EXPECT_EQ(asText(must(SealedMemory::adopt(must(FileDescriptor::duplicate(memory.descriptor())))).bytes()), "image");
  // mmap refuses a length of zero, so empty contents cannot simply be mapped like others.
  EXPECT_TRUE(must(SealedMemory::create({})).bytes().empty());
}

TEST(SealedMemory, RefusesADescriptorThatLacksASeal) {
  for (const int missing : {F_SEAL_WRITE, F_SEAL_SHRINK, F_SEAL_GROW}) {
    FileDescriptor memory(::memfd_create("test", MFD_ALLOW_SEALING));
    // Adds two of the three seals in each round. A descriptor without F_SEAL_GROW, for example,
    // could still be extended by its holder. Without MFD_ALLOW_SEALING above, adding seals would
    // be refused.
    ASSERT_EQ(::fcntl(memory.get(), F_ADD_SEALS, (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW) & ~missing), 0);
    EXPECT_FAILS(SealedMemory::adopt(std::move(memory)), Errno::NotPermitted);
  }
  EXPECT_FALSE(SealedMemory::adopt(must(openForReading(putFile("file", "plain")))));
}

}  // namespace
}  // namespace quodra::test
