/*
 * Drives the copier through its client calls against a real platformd and checks the outcome on
 * disk. A Copy schedules one copier on the thread's run loop and records what the callback
 * reports; most tests then run it and compare that record with the files. Child processes play
 * other users and a competing writer, and signals stop, resume or kill the daemon to fix the order
 * of events. The tests that change users need root and are skipped without it.
 */
#include <csignal>
#include <filesystem>

#include <quodra/Bargeline/BGLCopier.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Messages/Admission.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using file_copier::CopierFlag;
using Type = BGLCopierCallbackType;

// A run loop mode for these tests alone: a callback scheduled in it arrives only while the loop
// runs in this mode, so a test decides when it hears from its copier.
constexpr std::string_view kMode = "CopierTest";
constexpr Flags<CopierFlag> kCopy = CopierFlag::Copy;
// A move is a copy that also removes its source, so both flags are set.
constexpr Flags<CopierFlag> kMove = CopierFlag::Copy | CopierFlag::RemoveSource;
// A user who owns nothing of the test's.
const Credentials kStranger{54321, 54321};

// The directory being read has a descriptor of its own, which is counted too. That does not matter
// where two counts are compared, since both include it.
size_t openDescriptorCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// A stop signal takes effect a little after it was sent.
void pause(Daemon& daemon) {
  daemon.signal(SIGSTOP);
  const std::string status = format("/proc/%@/stat", daemon.processID());
  ASSERT_TRUE(eventually([&] {
    const std::string text(asText(readFile(status).value_or(Bytes())));
    // The process name stands in parentheses and may itself contain one, so the last closing
    // parenthesis marks its end. In "123 (platformd) T 1" the state is the character two places
    // after it, and T means stopped.
    const size_t end = text.rfind(')');
    return end != std::string::npos && text.substr(end + 2, 1) == "T";
  }));
}

// One copier on this thread's run loop, and what its callback was told.
struct Copy {
  // The callback keeps a bare pointer to this object, so a Copy has to stay where it was built for
  // as long as its copier can still report.
  Copy(const std::string& source, const std::string& destination, Flags<CopierFlag> flags = kCopy,
       std::optional<BGLReader> reader = std::nullopt, std::optional<std::string> identifier = std::nullopt)
      : copier(must(BGLCreateCopierAndReturnError(
            URL::file(source), URL::file(destination, true), std::move(identifier), flags,
            [this](const BGLCopierRef&, Type type, const std::optional<URL>& url, const std::optional<Error>& error) {
              // Counts calls instead of setting a flag, so that a test can tell one report from
              // two. The other fields hold the latest report.
              ++calls;
              this->type = type;
              this->url = url;
              this->error = error;
            },
            std::move(reader)))) {
    EXPECT_TRUE(BGLCopierScheduleWithRunLoop(copier, RunLoop::current(), kMode));
  }
  // Ends the copier before the object that its callback writes to goes away.
  ~Copy() { BGLCopierInvalidate(copier); }

  // Runs the loop until the callback has come, and a little longer, so that a second call would be seen.
  bool finish() {
    // Runs the loop in short slices and returns from a slice as soon as a source was handled, so
    // that the count is looked at again soon after the callback.
    const bool came = eventually([&] {
      RunLoop::runInMode(kMode, Seconds(0.05), RunLoop::Return::AfterSourceHandled);
      return calls > 0;
    });
    RunLoop::runInMode(kMode, Seconds(0.1));
    return came;
  }
  // False when the start was refused, in which case there is no wait, or when no callback came in
  // time.
  bool run() { return BGLCopierStart(copier) && finish(); }

  // Declared first, so the copier is created before the members below get their initial values.
  // That is harmless as long as the callback comes only from the run loop, which finish() runs
  // later.
  BGLCopierRef copier;
  int calls = 0;
  Type type{};
  std::optional<URL> url;
  std::optional<Error> error;
};

// Each test gets a fresh daemon and the path of an inbox. The folder itself is not made here, so
// unless a test puts it there the copier has to make it.
class Copier : public testing::Test {
 protected:
  const std::string inbox = devicePath("/var/device/Containers/Notes/Documents/Inbox");
  Daemon platformd{"platformd"};
};

TEST_F(Copier, CopiesAndMovesIntoAFolderThatItMakesWithoutEverReplacingAFile) {
  const std::string document = putFile("Diary.txt", "dear diary", 0640);
  Copy first(document, inbox, kCopy, std::nullopt, "ID-1");
  ASSERT_TRUE(first.run());
  EXPECT_EQ(first.type, Type::Finished);
  EXPECT_FALSE(first.error);
  EXPECT_EQ(first.url, URL::file(inbox + "/Diary.txt"));
  EXPECT_EQ(BGLCopierCopyResultURL(first.copier), first.url);
  EXPECT_EQ(contentsOf(inbox + "/Diary.txt"), "dear diary");
  // The mask drops the file type from the mode and leaves the permission bits, which must be those
  // the source was given.
  EXPECT_EQ(must(fileStatus(inbox + "/Diary.txt")).st_mode & 07777, 0640u);
  EXPECT_EQ(first.calls, 1);

  // Diary.txt is there from the first copy and Diary-2.txt is now taken as well, so the second
  // document has to become Diary-3.txt.
  putFile(inbox + "/Diary-2.txt", "taken");
  putFile(document, "second");
  Copy second(document, inbox, kMove);
  ASSERT_TRUE(second.run());
  EXPECT_EQ(second.url, URL::file(inbox + "/Diary-3.txt"));
  EXPECT_EQ(contentsOf(inbox + "/Diary.txt"), "dear diary");
  EXPECT_EQ(contentsOf(inbox + "/Diary-2.txt"), "taken");
  EXPECT_EQ(contentsOf(inbox + "/Diary-3.txt"), "second");
  EXPECT_FALSE(fileExists(document));
}

TEST_F(Copier, CopiesATreeWithItsLinksAsLinks) {
  // The links below lead to this file or its folder, outside the album. A copier that followed
  // them would bring this text into the inbox.
  putFile("outside/secret", "not for the inbox");
  putFile("Album/Pictures/one.png", "1");
  putDirectory("Album/Empty");
  putLink("Album/Pictures/out", scratchPath("outside/secret"));
  putLink("Album/up", "../outside");
  // The copy has to come first, because the move takes the source away. The second round finds the
  // name taken and ends up as Album-2.
  for (const Flags<CopierFlag> flags : {kCopy, kMove}) {
    Copy copy(scratchPath("Album"), inbox, flags);
    ASSERT_TRUE(copy.run());
    ASSERT_EQ(copy.type, Type::Finished) << format("%@", copy.error);
    const std::string album = copy.url->path();
    EXPECT_EQ(contentsOf(album + "/Pictures/one.png"), "1");
    EXPECT_TRUE(directoryExists(album + "/Empty"));
    // Compares where the link points, not what is found there, so a copied target would fail. One
    // link is absolute and one relative, and both must keep their text.
    EXPECT_EQ(must(readSymbolicLink(album + "/Pictures/out")), scratchPath("outside/secret"));
    EXPECT_EQ(must(readSymbolicLink(album + "/up")), "../outside");
    // The source has to survive the copy and be gone after the move.
    EXPECT_EQ(fileExists(scratchPath("Album")), flags == kCopy);
    // A copy for another reader is handed no link of hers.
    if (flags == kCopy) {
      Copy borrowed(scratchPath("Album"), devicePath("/var/device/Containers/Mail"), kCopy, kStranger);
      ASSERT_TRUE(borrowed.run());
      ASSERT_EQ(borrowed.type, Type::Finished) << format("%@", borrowed.error);
      EXPECT_EQ(contentsOf(borrowed.url->path() + "/Pictures/one.png"), "1");
      EXPECT_TRUE(directoryExists(borrowed.url->path() + "/Empty"));
      EXPECT_FALSE(fileExists(borrowed.url->path() + "/Pictures/out"));
      EXPECT_FALSE(fileExists(borrowed.url->path() + "/up"));
    }
  }
  EXPECT_THAT(must(listDirectory(inbox)), testing::ElementsAre("Album", "Album-2"));
}

// A trusted client hands over the file it judged for the reader, and says how much may be copied of it.
TEST_F(Copier, CopiesOnlyTheFileItIsHandedAndNoMoreThanItsAllowance) {
  const std::string document = putFile("Letter.txt", std::string(73, 'x'), 0644);
  // An open descriptor stays with the file itself, so it still reads the 73 bytes after another
  // file has taken the name.
  const auto handed = std::make_shared<const FileDescriptor>(must(openForReading(document)));
  // The name stands for another file by now, far larger.
  must(renameFile(putFile("Large.txt", std::string(size_t{1} << 20, 'y'), 0644), document));
  // The file uses up one of the first number and 73 of the second. So {1, 73} is just enough, {1,
  // 72} is one byte short, and {0, 1000} has bytes to spare but no file.
  const struct {
    CopyAllowance allowance;
    std::optional<Errno> error;
  } cases[] = {
      {{1, 73}, std::nullopt},
      {{1, 72}, Errno::QuotaExceeded},
      {{0, 1000}, Errno::QuotaExceeded},
  };
  for (const auto& each : cases) {
    Copy copy(document, inbox, kCopy, BGLReader(kStranger, handed, each.allowance));
    ASSERT_TRUE(copy.run());
    if (each.error) {
      EXPECT_EQ(copy.error, makeError(*each.error));
    } else {
      // Stops here if there is no URL, because the next line dereferences it. A size of 73 shows
      // that the handed file was copied and not the larger one that now has its name.
      ASSERT_TRUE(copy.url) << format("%@", copy.error);
      EXPECT_EQ(must(fileStatus(copy.url->path())).st_size, 73);
    }
  }
  // The refused copies must leave nothing behind, so only the one that succeeded is listed.
  EXPECT_THAT(must(listDirectory(inbox)), testing::ElementsAre("Letter.txt"));
}

TEST_F(Copier, MovesFromAnotherVolume) {
  const auto shared = makeUniqueDirectory("/dev/shm/quodra-XXXXXX");
  // Different device numbers show that the folders lie on different volumes. The inbox is made
  // here because its status cannot be read before it exists.
  if (!shared || must(fileStatus(*shared)).st_dev == must(fileStatus(putDirectory(inbox))).st_dev) {
    GTEST_SKIP() << "no other volume";
  }
  const ScopeExit cleanUp([&] { removeTree(*shared).ignore(); });
  const std::string document = putFile(*shared + "/Diary.txt", "dear diary");
  putFile(*shared + "/Album/one.png", "1");
  // Once for a single file and once for a folder. A rename cannot cross volumes, so both have to
  // be copied and then removed.
  for (const std::string& source : {document, *shared + "/Album"}) {
    Copy move(source, inbox, kMove);
    ASSERT_TRUE(move.run());
    EXPECT_EQ(move.type, Type::Finished) << format("%@", move.error);
    EXPECT_FALSE(fileExists(source));
  }
  EXPECT_EQ(contentsOf(inbox + "/Diary.txt"), "dear diary");
  EXPECT_EQ(contentsOf(inbox + "/Album/one.png"), "1");
}

// The name of the nth file that `saveInto` saves, and its contents.
std::string savedName(int n) { return format("saved-%@.txt", n); }

// Saves files into a folder, one after another, until told to stop or the folder has gone; answers how many it saved.
// A count, not the names: a fast writer saves more than one message could hold.
constexpr auto saveInto = [](std::string folder, std::string stop) {
  int saved = 0;
  // The stop file is looked for before each save, so the count covers completed saves only.
  for (; !fileExists(stop); ++saved) {
    // Each file contains its own name, so the test can check it later from its number alone. A
    // save that fails, as it does once the folder has gone, ends the loop.
    if (!writeFileAtomically(folder + "/" + savedName(saved), savedName(saved))) break;
    // Tells the test after the first save that the writer is at work, so that the move starts
    // against a folder already being written to.
    if (saved == 0) parent().signal();
  }
  // If even the first save failed, the test is still waiting and has to be released.
  if (saved == 0) parent().signal();
  parent().send(saved);
};

// An application saves into a folder while the copier moves it to another volume: every file is kept, in the copy or
// where it was, and the copier says that the source could not be removed whole.
TEST_F(Copier, AMoveThatLosesItsRaceWithAWriterKeepsEveryFile) {
  const auto shared = makeUniqueDirectory("/dev/shm/quodra-XXXXXX");
  if (!shared || must(fileStatus(*shared)).st_dev == must(fileStatus(putDirectory(inbox))).st_dev) {
    GTEST_SKIP() << "no other volume";
  }
  const ScopeExit cleanUp([&] { removeTree(*shared).ignore(); });
  const std::string folder = putDirectory(*shared + "/Album");
  // Many small files draw the move out, so that it overlaps with the writer's saves.
  constexpr int kFiles = 2000;
  for (int n = 0; n < kFiles; ++n) putFile(format("%@/%@.txt", folder, n), format("%@", n));

  ChildProcess writer({}, saveInto, folder, *shared + "/stop");
  // Waits for the first save, so the move does not begin before the writer has.
  ASSERT_TRUE(writer.wait());
  Copy move(folder, inbox, kMove);
  ASSERT_TRUE(move.run());
  // The stop file lies beside the folder, not in it, so it does not count among the files to be
  // kept. It has to exist before the receive below, since a writer whose folder remains goes on
  // until it sees it.
  putFile(*shared + "/stop");
  const int saved = writer.receive<int>();

  // The copy is whole, and stays.
  EXPECT_TRUE(move.url) << format("%@", move.error);
  // Without a URL the expected path stands in, so that the checks below still run and show what
  // was lost.
  const std::string copy = move.url ? move.url->path() : inbox + "/Album";
  // A file counts as kept if it has its full contents in the copy or in the old folder; a file
  // that exists but was cut short does not.
  const auto isKept = [&](const std::string& name, const std::string& contents) {
    return (fileExists(copy + "/" + name) && contentsOf(copy + "/" + name) == contents) ||
           (fileExists(folder + "/" + name) && contentsOf(folder + "/" + name) == contents);
  };
  size_t lost = 0;
  size_t copied = 0;
  for (int n = 0; n < kFiles; ++n) {
    lost += !isKept(format("%@.txt", n), format("%@", n));
    copied += fileExists(format("%@/%@.txt", copy, n));
  }
  // The files that were there before the move must all be in the copy. Being left in the source is
  // enough only for those saved during the race.
  EXPECT_EQ(copied, static_cast<size_t>(kFiles));
  for (int n = 0; n < saved; ++n) lost += !isKept(savedName(n), savedName(n));
  EXPECT_EQ(lost, 0u) << "of " << kFiles + saved << " files";
  // Either side may win the race. If the folder is still there, the move must say that it failed
  // because the folder was not empty, even though the copy is whole and has a URL. If it has gone,
  // there is nothing more to ask.
  if (fileExists(folder)) {
    EXPECT_EQ(move.type, Type::Failed);
    EXPECT_EQ(move.error, makeError(Errno::NotEmpty));
  }
  // When the folder has gone it cannot be listed, and the empty list in its place prints as zero.
  std::printf("%d files saved during the move; %zu left where they were\n", saved,
              listDirectory(folder).value_or(std::vector<std::string>()).size());
}

TEST_F(Copier, ReadsOnlyWhatTheReaderMayAndFollowsNoLinkToTheDestination) {
  const std::string unreadable = putFile("mine/private.txt", "secret", 0600);
  putFile("Shared/open.txt", "open", 0644);
  putFile("Shared/closed.txt", "secret", 0600);
  putDirectory(devicePath("/elsewhere"));
  putDirectory(devicePath("/var/device/Containers/Mail"));
  putLink(devicePath("/var/device/Containers/Mail/Documents"), devicePath("/elsewhere"));
  // The first two cases fail on the reader's rights, the second because of a single closed file in
  // an otherwise open tree. The third has no source. The last names no reader, so the source is no
  // obstacle, and fails because a link stands where the destination path needs a real folder.
  struct Case {
    std::string source;
    std::string destination;
    std::optional<Credentials> reader;
    Errno error;
  } cases[] = {
      {unreadable, inbox, kStranger, Errno::AccessDenied},
      {scratchPath("Shared"), inbox, kStranger, Errno::AccessDenied},  // one file of the tree
      {scratchPath("missing"), inbox, std::nullopt, Errno::NoSuchFile},
      {unreadable, devicePath("/var/device/Containers/Mail/Documents/Inbox"), std::nullopt, Errno::NotDirectory},
  };
  for (const Case& each : cases) {
    Copy copy(each.source, each.destination, kCopy, each.reader);
    ASSERT_TRUE(copy.run());
    EXPECT_EQ(copy.type, Type::Failed);
    EXPECT_EQ(copy.error, makeError(each.error)) << format("%@", copy.error);
    EXPECT_EQ(BGLCopierCopyResultError(copy.copier), copy.error);
    EXPECT_FALSE(copy.url);
  }
  // Nothing may be left of a failed copy, not even open.txt, which the reader was allowed to read.
  EXPECT_TRUE(must(listDirectory(inbox)).empty());
  // An entry here would mean that the link in the destination path had been followed.
  EXPECT_TRUE(must(listDirectory(devicePath("/elsewhere"))).empty());
  // Nor may a stranger take a file away that they can read.
  const std::string readable = putFile("mine/readable.txt", "x", 0644);
  // The file's mode lets the stranger read it, so a plain copy would be allowed; what is refused
  // here is the removal.
  Copy move(readable, inbox, kMove, kStranger);
  ASSERT_TRUE(move.run());
  EXPECT_EQ(move.error, makeError(Errno::AccessDenied));
  EXPECT_TRUE(fileExists(readable));
}

TEST_F(Copier, ReportsTheServiceDyingOnceAndACancelledCopyAsCancelled) {
  const std::string document = putFile("Diary.txt", "x");
  {
    Copy copy(document, inbox);
    // The copier is created first, as that needs a service that answers. The daemon is then
    // stopped before the start, so it cannot finish the copy before it is killed.
    pause(platformd);
    ASSERT_TRUE(BGLCopierStart(copy.copier));
    platformd.kill();
    ASSERT_TRUE(copy.finish());
    EXPECT_EQ(copy.calls, 1);
    EXPECT_EQ(copy.type, Type::Failed);
    EXPECT_EQ(copy.error, makeError(Errno::NotConnected));
    // The Copy still exists and has not been invalidated, so a copier whose service died must
    // leave the count by itself.
    EXPECT_EQ(BGLCopierCountLive(), 0u);
  }
  platformd.start();
  Copy copy(document, inbox);
  // Start and cancel are both sent while the daemon stands still, so it finds both when it resumes
  // and cannot have completed the copy in between.
  pause(platformd);
  ASSERT_TRUE(BGLCopierStart(copy.copier));
  ASSERT_TRUE(BGLCopierCancelCopy(copy.copier));
  platformd.signal(SIGCONT);
  ASSERT_TRUE(copy.finish());
  EXPECT_EQ(copy.calls, 1);
  EXPECT_EQ(copy.error, makeError(Errno::Cancelled));
  EXPECT_FALSE(fileExists(inbox + "/Diary.txt"));
}

TEST_F(Copier, SendsNothingForAStringThatTheProtocolWouldCut) {
  const std::string document = putFile("Diary.txt", "x");
  // The slash makes this 1024 characters, which is already too long before the path in front of it
  // is added.
  const std::string longName = "/" + std::string(1023, 'n');
  struct Case {
    std::string source;
    std::string destination;
    std::string identifier;
  } cases[] = {
      {document + longName, inbox, "ID"},
      {document, inbox + longName, "ID"},
      {document, inbox, std::string(1024, 'i')},
  };
  // Each case has one string that is too long, and the start itself must refuse it. The limit lies
  // between the 1024 characters of the last identifier and the 1023 that go through below.
  for (const Case& each : cases) {
    Copy copy(each.source, each.destination, kCopy, std::nullopt, each.identifier);
    EXPECT_FALSE(BGLCopierStart(copy.copier));
  }
  // The longest that fits is sent whole.
  Copy fits(document, inbox, kCopy, std::nullopt, std::string(1023, 'i'));
  ASSERT_TRUE(fits.run());
  EXPECT_EQ(fits.type, Type::Finished);
  EXPECT_FALSE(fileExists(devicePath("/var/device/Containers/Notes/Documents/Inbox/n")));
}

TEST_F(Copier, LetsGoOfEveryCopierThatIsInvalidated) {
  const std::string document = putFile("Diary.txt", "x");
  // The first also makes the thread's run loop.
  Copy(document, inbox).run();
  // Counted after one full copy, so that what the thread sets up once and keeps is not taken for a
  // leak.
  const size_t descriptors = openDescriptorCount();
  for (int round = 0; round < 20; ++round) {
    Copy copy(document, inbox);
    // Odd rounds run to the end and even rounds are never started, so both a finished and an
    // unused copier have to let go of what they hold.
    if (round % 2) {
      ASSERT_TRUE(copy.run());
    }
  }
  EXPECT_EQ(BGLCopierCountLive(), 0u);
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(Copier, ReportsInEveryRunLoopModeWhereItIsScheduled) {
  const std::string document = putFile("Diary.txt", "x");
  Copy copy(document, inbox);
  // The constructor scheduled the copier in kMode. Taking it out leaves "other" as the mode in
  // which the report can arrive.
  BGLCopierUnscheduleFromRunLoop(copy.copier, RunLoop::current(), kMode);
  ASSERT_TRUE(BGLCopierScheduleWithRunLoop(copy.copier, RunLoop::current(), "other"));
  ASSERT_TRUE(BGLCopierStart(copy.copier));
  EXPECT_TRUE(eventually([&] {
    RunLoop::runInMode("other", Seconds(0.05), RunLoop::Return::AfterSourceHandled);
    return copy.calls > 0;
  }));
  EXPECT_EQ(copy.type, Type::Finished);
  EXPECT_THAT(BGLCopierCopyDescription(copy.copier), testing::HasSubstr("Source: " + URL::file(document).string()));
  // From here on the copier refuses to be scheduled or started. The destructor of Copy invalidates
  // it once more, so a second call has to be harmless.
  BGLCopierInvalidate(copy.copier);
  EXPECT_FALSE(BGLCopierScheduleWithRunLoop(copy.copier, RunLoop::current(), kMode));
  EXPECT_FALSE(BGLCopierStart(copy.copier));
}

// Uses no fixture, so no daemon is started, and the last case depends on that.
TEST(CopierCreation, SaysWhyItFailed) {
  const auto callback = [](const BGLCopierRef&, Type, const std::optional<URL>&, const std::optional<Error>&) {};
  const URL file = URL::file("/a");
  const URL remote = URL::parse("https://example.com/a").value();
  // The first three cases differ from the last in one bad argument each. They must fail on that
  // argument before the service is looked up, or they would report the unknown service instead.
  struct Case {
    URL source;
    URL destination;
    BGLCopierCallback callback;
    Error error;
    std::string_view description;
  } cases[] = {
      {file, file, nullptr, makeError(Errno::InvalidArgument), "NULL callback"},
      {remote, file, callback, makeError(Errno::NoMemory), "Could not copy source URL"},
      {file, remote, callback, makeError(Errno::NoMemory), "Could not copy destination URL"},
      // No platformd runs.
      {file, file, callback, makeError(PortError::UnknownService), "Could not look up BGL service"},
  };
  for (const Case& each : cases) {
    const auto copier =
        BGLCreateCopierAndReturnError(each.source, each.destination, std::nullopt, kCopy, each.callback);
    ASSERT_FALSE(copier);
    EXPECT_EQ(copier.error(), each.error);
    EXPECT_EQ(copier.error().localizedDescription(), each.description);
    // The error also has to say in which source file and at which line it arose.
    EXPECT_TRUE(copier.error().userInfo()[kBargelineErrorLineKey].integer() > 0);
    EXPECT_TRUE(copier.error().userInfo()[kBargelineErrorFileKey].string());
  }
}

// ---- For another user

constexpr uid_t kThirdUser = kOtherUser + 1;

// Whether everything in the tree belongs to the user.
bool isAllOf(const std::string& tree, uid_t user) {
  // The walk below does not include the folder it starts from, so the top is checked by itself.
  if (must(fileStatus(tree)).st_uid != user) return false;
  // A plain file is done here, because a directory iterator cannot be opened on it.
  if (!directoryExists(tree)) return true;
  return std::all_of(std::filesystem::recursive_directory_iterator(tree), {},
                     [&](const auto& entry) { return must(fileStatus(entry.path().string())).st_uid == user; });
}

// Makes a folder with exactly this mode and gives it to the user and to the group of the same
// number. Giving files away takes root, so the tests that use this skip without it.
std::string folderOf(uid_t user, std::string_view name, mode_t mode = 0755) {
  const std::string folder = putDirectory(name);
  must(setFileMode(folder, mode));
  EXPECT_EQ(::chown(folder.c_str(), user, user), 0);
  return folder;
}

// Copies as the child's user, and answers the copy's path or the error.
constexpr auto copyFor = [](std::string source, std::string destination) {
  // One string carries either outcome, so the test compares it with a path or with the formatted
  // text of the error it expects.
  Copy copy(source, destination);
  ASSERT_TRUE(copy.run());
  parent().send(copy.url ? copy.url->path() : format("%@", copy.error));
};

TEST_F(Copier, MakesACopyForAnotherUserWithThatUsersRightsOnly) {
  SKIP_UNLESS_ROOT();
  const ProcessFigures before = figuresOf(platformd.processID());
  const std::string document = putFile("Letter.txt", "dear", 0644);
  putFile("Album/Pictures/one.png", "1", 0644);
  const std::string album = scratchPath("Album");
  const std::string hers = folderOf(kOtherUser, "hers");
  // Anyone may add entries to this folder, but the sticky bit keeps users from removing those of
  // others.
  const std::string everyones = folderOf(0, "everyones", 01777);  // as a folder of profiles might be
  const std::string owners = folderOf(0, "owners");

  // The first three destinations are writable for the other user. The last belongs to root with
  // mode 0755, so the copy must be refused although the daemon itself could write there.
  struct Case {
    std::string source;
    std::string destination;
    std::optional<std::string> copy;  // Else the copy fails.
  } cases[] = {
      {document, hers, hers + "/Letter.txt"},
      {album, hers, hers + "/Album"},
      {document, everyones, everyones + "/Letter.txt"},
      {document, owners, std::nullopt},
  };
  for (const Case& each : cases) {
    ChildProcess child(asUser(), copyFor, each.source, each.destination);
    const auto outcome = child.receive<std::string>();
    if (each.copy) {
      EXPECT_EQ(outcome, *each.copy);
      // The copy must belong to the user who asked for it, down to the last entry of the tree, and
      // not to the daemon's user.
      EXPECT_TRUE(isAllOf(*each.copy, kOtherUser)) << *each.copy;
    } else {
      EXPECT_EQ(outcome, format("%@", makeError(Errno::AccessDenied)));
    }
  }
  EXPECT_TRUE(must(listDirectory(owners)).empty());
  const ProcessFigures peak = figuresOf(platformd.processID());

  // A third user and the owner are served as before, and the copies are theirs.
  const std::string theirs = folderOf(kThirdUser, "theirs");
  ChildProcess third(asUser(kThirdUser), copyFor, document, theirs);
  EXPECT_EQ(third.receive<std::string>(), theirs + "/Letter.txt");
  EXPECT_TRUE(isAllOf(theirs + "/Letter.txt", kThirdUser));
  // The test itself runs as root, so its own copy must belong to user 0, even after the daemon has
  // worked for two others.
  Copy mine(document, inbox);
  ASSERT_TRUE(mine.run());
  EXPECT_TRUE(isAllOf(mine.url->path(), 0));
  // Five copies were made: a descriptor left by any would show.
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors <= before.descriptors; }));
  std::printf("platformd before: %s; after the other user's copies: %s; at the end: %s\n", before.description().c_str(),
              peak.description().c_str(), figuresOf(platformd.processID()).description().c_str());
}

// Opens sessions until she is refused, then connections to the copier until she is refused, holds them until the test
// signals, and answers how many of each she had.
constexpr auto holdSessions = [] {
  const auto callback = [](const BGLCopierRef&, Type, const std::optional<URL>&, const std::optional<Error>&) {};
  std::vector<BGLCopierRef> sessions;
  // The vector keeps the sessions open, so they add up until one is refused. They are never
  // started, so the paths need not exist.
  while (true) {
    Result<BGLCopierRef> copier =
        BGLCreateCopierAndReturnError(URL::file("/a"), URL::file("/b", true), std::nullopt, kCopy, callback);
    if (!copier) break;
    sessions.push_back(std::move(*copier));
  }
  std::vector<SendPort> connections;
  while (true) {
    Result<SendPort> port = SendPort::lookUp(file_copier::kServiceName);
    // The service answers a request that it does not know only on a connection that it admitted.
    const auto answer = port ? port->call(file_copier::makeRequest(file_copier::Routine::Cancel)) : fail(port.error());
    // An error about the unknown request shows that the connection was admitted, and the port is
    // kept. Only a failed look-up or an exceeded quota ends the loop.
    if (!port || answer.is(Errno::QuotaExceeded)) break;
    connections.push_back(std::move(*port));
  }
  parent().send(std::pair(sessions.size(), connections.size()));
  // The sessions and connections stay open until the test has looked at the daemon and served the
  // other users.
  parent().wait();
  for (const BGLCopierRef& copier : sessions) BGLCopierInvalidate(copier);
};

TEST_F(Copier, ASessionCountsAgainstTheConnectionsOfItsUser) {
  SKIP_UNLESS_ROOT();
  const std::string document = putFile("Letter.txt", "dear", 0644);
  const ProcessFigures before = figuresOf(platformd.processID());
  ProcessFigures peak;
  {
    // The child lives in this block, so that it is gone before the descriptors are counted for the
    // last time.
    ChildProcess other(asUser(), holdSessions);
    const auto [sessions, connections] = other.receive<std::pair<size_t, size_t>>();
    peak = figuresOf(platformd.processID());
    // Each session holds the client's port and its own.
    EXPECT_GE(sessions, 32u);
    // A session counts twice, once for each of its ports: 32 sessions would use up 64 connections
    // before any further ones are added.
    EXPECT_LE(2 * sessions + connections, kMaxConnectionsPerClient);
    EXPECT_LE(peak.descriptors, before.descriptors + kMaxConnectionsPerClient + 4);
    std::printf("she held %zu sessions and %zu more connections\n", sessions, connections);

    // A third user and the owner are served while she holds all she may.
    const std::string theirs = folderOf(kThirdUser, "theirs");
    ChildProcess third(asUser(kThirdUser), copyFor, document, theirs);
    EXPECT_EQ(third.receive<std::string>(), theirs + "/Letter.txt");
    Copy mine(document, inbox);
    ASSERT_TRUE(mine.run());
    EXPECT_EQ(mine.type, Type::Finished);
    other.signal();
  }
  // The daemon may take a moment to close what the child held, so the count is polled rather than
  // read once.
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors <= before.descriptors; }));
  std::printf("platformd before: %s; while she held her sessions: %s; at the end: %s\n", before.description().c_str(),
              peak.description().c_str(), figuresOf(platformd.processID()).description().c_str());
}

TEST(CopierOfAnUnprivilegedOwner, CopiesForNoOtherUser) {
  SKIP_UNLESS_ROOT();
  // A user apart from root and from the two in the tests above, so that the daemon runs without
  // privileges.
  constexpr uid_t kOwner = kThirdUser + 1;
  giveDeviceTo(kOwner);
  ChildProcess host(asUser(kOwner), [] {
    const Daemon platformd("platformd");
    // Sent once the daemon object exists, so that the wait below does not end too early.
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(host.wait());
  const std::string document = putFile("Letter.txt", "dear", 0644);
  // Open to all users, so the refusal below cannot be due to the folder's permissions.
  const std::string everyones = folderOf(0, "everyones", 01777);

  ChildProcess other(asUser(), copyFor, document, everyones);
  // A process without root's rights cannot act as another user, so the request is not permitted at
  // all. That is a different error from the denied access of a user who lacks rights to a folder.
  EXPECT_EQ(other.receive<std::string>(), format("%@", makeError(Errno::NotPermitted)));
  EXPECT_TRUE(must(listDirectory(everyones)).empty());
  // Same document and same folder as in the refused copy, so the user who asks is the only
  // difference.
  ChildProcess owner(asUser(kOwner), copyFor, document, everyones);
  EXPECT_EQ(owner.receive<std::string>(), everyones + "/Letter.txt");
  EXPECT_TRUE(isAllOf(everyones + "/Letter.txt", kOwner));
}

}  // namespace
}  // namespace quodra::test
