/*
 * Checks how a process is identified and what follows for its rights: sandboxed or not, entitled,
 * part of the platform. For most tests a child runs two services, and further children are started
 * with different launch options, profiles, places or users. Each works out a verdict on itself and
 * asks the service for its verdict on the caller, and the two must be equal. The services have to
 * be listening before the first client starts, so the tests wait for their signal. The remaining
 * tests cover profiles on disk, audit tokens, reloading from several threads, and what a spawned
 * process inherits.
 */
#include <gtest/gtest-spi.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Process/KernelRecords.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Platform/Messages/EchoService.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

constexpr const char* kModifyService = "com.example.modifydb";
constexpr uid_t kOwner = kOtherUser + 1;

// The verdict in words, and the token.
using Verdict = std::pair<std::string, Bytes>;
constexpr Message<Verdict()> whoAmI{"whoAmIWithReply:"};

// Used on both sides of the connection, so that any difference comes from the identity and not
// from the wording. The token's bytes go along to show that both mean the same process.
Verdict verdictOn(const ProcessIdentity& process) {
  std::string words = process.isSandboxed() ? "sandboxed" : "unsandboxed";
  if (process.entitlement("right").isTrue()) words += ", entitled";
  if (process.isPlatformBinary()) words += ", platform";
  return {words, copyBytes(bytesOf(process.auditToken()))};
}

void runServices() {
  Interface<Connection> interface;
  interface.on(whoAmI, [](Connection& client) {
    // Looking the token up afresh must give the identity that the connection already holds.
    EXPECT_EQ(*ProcessIdentity::forToken(client.peer().auditToken()), client.peer());
    return verdictOn(client.peer());
  });
  Listener listener = must(Listener::bind(kService));
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    client->setExportedObject(interface.boundTo(client));
    return true;
  });
  // Kept in a variable until the function returns, so that the service goes on answering while the
  // clients run.
  const Listener modifyListener = serve(echoInterface(), kModifyService);
  // Comes after both services are set up; a client let in earlier could find no listener.
  parent().signal();
  parent().wait();
}

void checkVerdict(const std::string& expected) {
  const auto self = ProcessIdentity::current();
  EXPECT_EQ(verdictOn(*self).first, expected);
  // Compares words and token, so a service that judged some other process would fail even with the
  // right words.
  EXPECT_EQ(must(Connection::toService(kService)->call(whoAmI)), verdictOn(*self));

  const auto modified = Connection::toService(kModifyService)->call(echo, "");
  // A sandboxed client may not reach this service and sees its connection invalidated. The next
  // check asks that mayLookUpService foretells the same outcome.
  EXPECT_EQ(modified.is(PlatformError::ConnectionInvalidated), self->isSandboxed());
  EXPECT_EQ(modified.has_value(), self->mayLookUpService(kModifyService));
}

// The process itself and the services must agree on this.
void expectVerdict(const ChildOptions& options, const std::string& expected) {
  runInChild(
      options, [](const std::string& words) { checkVerdict(words); }, expected);
}

// Profiles are filed under the real path of the executable, so the link in /proc is resolved
// first.
std::string ownExecutable() { return must(canonicalPath("/proc/self/exe")); }

// Takes the first entry of the folder, so it fits only a test that has written exactly one
// profile; with none, at(0) fails.
std::string onlyProfilePath() {
  const std::string directory = devicePath("/Library/Profiles");
  return appendingPathComponent(directory, must(listDirectory(directory)).at(0));
}

const Profile kPrivileged{.entitlements = {{"right", true}}, .isPlatformBinary = true};

TEST(ProcessIdentity, FollowsTheLaunchTheProfileAndThePlace) {
  ChildProcess services({}, [] { runServices(); });
  ASSERT_TRUE(services.wait());

  expectVerdict({}, "unsandboxed");
  expectVerdict(sandboxed({{"right", true}}), "sandboxed, entitled");
  // No such file is made; lying under /Applications is enough for a sandbox. The next path only
  // begins with the same letters and gets none.
  expectVerdict({.executable = devicePath("/Applications/Gone.app/gone")}, "sandboxed");
  expectVerdict({.executable = devicePath("/ApplicationsNot/tool")}, "unsandboxed");

  must(writeProfile(ownExecutable(), kPrivileged));
  expectVerdict({}, "unsandboxed, entitled, platform");
  // A sandbox asked for at launch wins over the profile, and the profile's entitlement and
  // platform mark are dropped as well.
  expectVerdict(sandboxed(), "sandboxed");
  must(removeProfile(ownExecutable()));
  expectVerdict({}, "unsandboxed");
}

TEST(ProcessIdentity, AProfileThatCannotBeTrustedSandboxes) {
  const std::string tool = scratchPath("tool");
  Profile profile = kPrivileged;
  // Fills in several of the sandbox's fields, so that the comparison after reading shows that they
  // survive being written.
  profile.sandbox = Sandbox{false, "/container", {"/read"}, {"/write"}, {}, {"allowed"}};
  must(writeProfile(tool, profile));
  EXPECT_EQ(must(readProfile(tool)), profile);

  // Once others can write the file, none of its content counts: what is read back has an empty
  // sandbox and no entitlements. The cut-off plist below ends the same way.
  must(setFileMode(onlyProfilePath(), 0666));
  EXPECT_EQ(must(readProfile(tool)), Profile{.sandbox = Sandbox{}});
  must(writeFileAtomically(onlyProfilePath(), std::string_view("<plist><dict>")));
  EXPECT_EQ(must(readProfile(tool)), Profile{.sandbox = Sandbox{}});
}

// Whoever may write a folder on the way may put another file in the profile's place, so the profile is as good as
// written by others.
TEST(ProcessIdentity, AProfileInAFolderThatOthersCanWriteSandboxes) {
  ChildProcess services({}, [] { runServices(); });
  ASSERT_TRUE(services.wait());
  must(writeProfile(ownExecutable(), kPrivileged));
  // The sticky bit in 01777 does not help, and write permission for the group alone, 0775, is
  // already too much. The last two rows change folders further up, as far as the device's root.
  const struct {
    const char* folder;
    mode_t mode;
  } cases[] = {{"/Library/Profiles", 01777}, {"/Library/Profiles", 0775}, {"/Library", 01777}, {"/", 01777}};
  for (const auto& [folder, mode] : cases) {
    SCOPED_TRACE(format("%@ with mode %o", folder, mode));
    must(setFileMode(devicePath(folder), mode));
    expectVerdict({}, "sandboxed");
    // With the mode put back the next child has its rights again, so the verdict follows the
    // folders as they are when a process is judged.
    must(setFileMode(devicePath(folder), 0755));
    expectVerdict({}, "unsandboxed, entitled, platform");
  }

  // Nor does a link on the way lead to a trusted profile.
  must(renameFile(devicePath("/Library/Profiles"), devicePath("/Library/Elsewhere")));
  // The folder has only been renamed and its files are unchanged; the link alone costs the profile
  // its effect.
  must(makeSymbolicLink(devicePath("/Library/Elsewhere"), devicePath("/Library/Profiles")));
  expectVerdict({}, "sandboxed");
}

// A copy of this program at a path of the device. A process that starts once the copy is older than a second counts
// it as an executable that was there before, not one made for it.
std::string copyOfThisProgram(const std::string& path) {
  must(makeDirectories(std::string(deletingLastPathComponent(devicePath(path)))));
  std::filesystem::copy_file("/proc/self/exe", devicePath(path));
  return devicePath(path);
}

void waitUntilOlderThanASecond(const std::string& path) {
  // Takes the time of the last status change, which copying sets and which, unlike the
  // modification time, a program cannot set to a value of its choice.
  const timespec changed = must(fileStatus(path)).st_ctim;
  const auto ctime =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(changed.tv_sec) + std::chrono::nanoseconds(changed.tv_nsec)));
  // The 50 milliseconds beyond the second keep the wait clear of the limit itself.
  EXPECT_TRUE(eventually([&] { return std::chrono::system_clock::now() > ctime + std::chrono::milliseconds(1050); }));
}

// The kernel names the executable where it lies now. One that was started from among the installed applications is
// one, wherever it or its bundle goes before it connects.
TEST(ProcessIdentity, AnApplicationThatIsMovedAwayStaysOne) {
  ChildProcess services({}, [] { runServices(); });
  ASSERT_TRUE(services.wait());
  // The first row moves the executable alone and the second its whole bundle. The third stays
  // where it is, and the fourth shows that a program outside /Applications gets no sandbox from
  // this rule.
  const struct {
    const char* program;
    const char* moved;  // Renamed, after the program has started, to the same path under "/Elsewhere".
    const char* verdict;
  } cases[] = {
      {"/Applications/Mover.app/Mover", "/Applications/Mover.app/Mover", "sandboxed"},
      {"/Applications/Bundle.app/Mover", "/Applications/Bundle.app", "sandboxed"},
      {"/Applications/Stayer.app/Mover", nullptr, "sandboxed"},
      {"/Tools/Mover", nullptr, "unsandboxed"},
  };
  std::string copy;
  // Keeps the path of the last copy, the youngest, so that one wait is long enough for all of
  // them.
  for (const auto& entry : cases) copy = copyOfThisProgram(entry.program);
  waitUntilOlderThanASecond(copy);
  for (const auto& [program, moved, verdict] : cases) {
    SCOPED_TRACE(format("%@, %@ moved", program, moved));
    ChildProcess mover(
        {.program = devicePath(program)},
        [](const std::string& verdict) {
          // Signals that it is running, then holds still until the test has renamed the file. Only
          // after that does it judge itself and connect.
          parent().signal();
          parent().wait();
          checkVerdict(verdict);
        },
        std::string(verdict));
    ASSERT_TRUE(mover.wait());
    if (moved) {
      // For a moved path of /Applications/Bundle.app this makes /Elsewhere/Applications, the
      // folder that the rename needs to exist.
      must(makeDirectories(std::string(deletingLastPathComponent(devicePath(std::string("/Elsewhere") + moved)))));
      must(renameFile(devicePath(moved), devicePath(std::string("/Elsewhere") + moved)));
    }
    mover.signal();
    mover.join();
    // Also runs for rows that moved nothing, and the bundle may already be gone below; remove_all
    // accepts a path that does not exist.
    std::filesystem::remove_all(devicePath("/Elsewhere"));
    std::filesystem::remove_all(devicePath(deletingLastPathComponent(program)));
  }
}

// A program made the way a linker or a copy makes it, in a folder of its own.
void makeProgram(const std::string& path, bool linked) {
  if (!linked) {
    std::filesystem::copy_file("/proc/self/exe", path);
    return;
  }
  const Bytes program = must(readFile("/proc/self/exe"));
  const FileDescriptor file = must(createFile(path));
  // Writes in blocks of 64 KiB and shortens the last: 150,000 bytes go out as 65,536, 65,536 and
  // 18,928.
  for (size_t done = 0; done < program.size(); done += 64 * 1024) {
    must(writeAll(file.get(), ByteView(program).subspan(done, std::min<size_t>(64 * 1024, program.size() - done))));
  }
  // Setting the mode after the last write changes the file's status once more, as happens when a
  // program is linked.
  must(setFileMode(path, 0755));
}

// Built or copied, then started at once: it never lay among the applications, whatever the folder does meanwhile.
TEST(ProcessIdentity, AProgramMadeAMomentAgoIsJudgedWhereItLies) {
  ChildProcess services({}, [] { runServices(); });
  ASSERT_TRUE(services.wait());
  const struct {
    bool linked;
    bool folderChangesAfter;  // As a compiler's driver removes its own files once the program is linked.
  } cases[] = {{false, false}, {true, false}, {true, true}};
  // The verdict could depend on how close together the times of file, folder and start fall, so
  // each way of making the program is tried eight times.
  for (int round = 0; round < 8; ++round) {
    for (const auto& [linked, folderChangesAfter] : cases) {
      SCOPED_TRACE(format("round %@, %@%@", round, linked ? "linked" : "copied",
                          folderChangesAfter ? ", the folder changed after" : ""));
      const std::string folder = putDirectory(format("made-%@", round));
      const std::string program = appendingPathComponent(folder, linked ? "a.out" : "copy");
      if (folderChangesAfter) putFile(appendingPathComponent(folder, "object.o"));
      makeProgram(program, linked);
      // Removing the object file gives the folder a later change than the program has, much as if
      // something had been moved out of it.
      if (folderChangesAfter) must(removeFile(appendingPathComponent(folder, "object.o")));
      // Started without waiting for the file to age, in contrast to the test of moved
      // applications.
      expectVerdict({.program = program}, "unsandboxed");
      std::filesystem::remove_all(folder);
    }
  }
}

TEST(ProcessIdentity, AnUnprivilegedServiceTellsItsUsersApart) {
  SKIP_UNLESS_ROOT();
  // The services run as this user, so the device has to belong to it before the profile is written
  // and they start.
  giveDeviceTo(kOwner);
  must(writeProfile(ownExecutable(), kPrivileged));
  ChildProcess services(asUser(kOwner), [] { runServices(); });
  ASSERT_TRUE(services.wait());

  // The one profile gives three verdicts: its full rights for the user who owns the device, a
  // sandbox for another user, and neither sandbox nor entitlement for root. The service, running
  // without root's rights, must reach each of them too.
  expectVerdict(asUser(kOwner), "unsandboxed, entitled, platform");
  expectVerdict(asUser(kOtherUser), "sandboxed");
  expectVerdict({}, "unsandboxed");
}

TEST(ProcessIdentity, AClientDoesNotTalkToAnotherUsersListener) {
  SKIP_UNLESS_ROOT();
  // Open to everyone, so that the other user's process can put its listener there at all.
  must(makeDeviceDirectory("/var/run/services", 0777));
  ChildProcess impostor(asUser(), runEchoService);
  ASSERT_TRUE(impostor.wait());
  // The listener exists and would echo, but the client finds that it belongs to another user and
  // drops the connection.
  EXPECT_FAILS(Connection::toService(kService)->call(echo, "secret"), PlatformError::ConnectionInvalidated);
}

TEST(ProcessIdentity, ATokenNamesOneRunOfOneProcess) {
  // A token with nothing filled in stands for the process that asks.
  EXPECT_TRUE(ProcessIdentity::forToken({})->isCurrentProcess());

  // The name is one that confuses a careless reader of the kernel's records.
  const std::string link = scratchPath("a) b (c");
  // The shell takes its process name from the link, and the kernel's stat record encloses that
  // name in parentheses, as (a) b (c). A reader that stops at the first closing one takes the rest
  // of the name for fields.
  must(makeSymbolicLink("/bin/sh", link));
  const std::string script = scratchPath("script");
  must(writeProfile(script, kPrivileged));
  Subprocess shell =
      must(Subprocess::spawn({.executable = link, .arguments = {"-c", "kill -STOP $$"}, .identity = script}));
  const AuditToken token = must(readProcessRecord(shell.processID())).value().token;
  // The shell started later than this process, so its version must not be lower.
  EXPECT_GE(token.processIDVersion, ProcessIdentity::current()->auditToken().processIDVersion);
  EXPECT_EQ(ProcessIdentity::forToken(token)->executablePath(), script);
  EXPECT_TRUE(ProcessIdentity::forToken(token)->isPlatformBinary());

  // Raising either field by one must make the token name nobody, even though the process ID still
  // belongs to a running process.
  for (const auto field : {&AuditToken::effectiveUserID, &AuditToken::processIDVersion}) {
    AuditToken forged = token;
    ++(forged.*field);
    EXPECT_EQ(ProcessIdentity::forToken(forged), ProcessIdentity::unknown());
  }
  // SIGKILL ends a stopped process too, without its being continued first. The exit status
  // reported is then 128 + 9 = 137.
  shell.signal(SIGKILL);
  EXPECT_EQ(shell.wait(), 128 + SIGKILL);
  EXPECT_EQ(ProcessIdentity::forToken(token), ProcessIdentity::unknown());
}

TEST(ProcessIdentity, ThreadsThatAskWhileItIsReloadedEndWithTheLastIdentity) {
  std::atomic<bool> reloading = true;
  // One slot for each thread, written by that thread alone and read here after all have ended, so
  // the slots need no lock. They are declared outside the block because the threads must not
  // outlive them.
  std::array<ProcessIdentity::Pointer, 4> last;
  ProcessIdentity::Pointer fresh;
  {
    std::vector<std::jthread> askers;
    for (ProcessIdentity::Pointer& mine : last) {
      askers.emplace_back([&] {
        while (reloading) mine = ProcessIdentity::current();
        // Asks once more after seeing the flag down. The pointer from the loop may date from
        // before the last reload; this one cannot.
        mine = ProcessIdentity::current();
      });
    }
    for (int i = 0; i < 20; ++i) fresh = must(ProcessIdentity::reloadCurrent());
    // Lowered only after the last reload. The end of the block then joins the threads, so the
    // checks below see their final values.
    reloading = false;
  }
  // Compares addresses, since two reloads may well give equal identities and a stale one would
  // then go unnoticed.
  for (const ProcessIdentity::Pointer& mine : last) EXPECT_EQ(mine.get(), fresh.get());
  EXPECT_EQ(ProcessIdentity::current().get(), fresh.get());
}

TEST(Subprocess, GetsOnlyWhatItIsGiven) {
  EXPECT_FAILS(Subprocess::spawn({.executable = scratchPath("missing")}), Errno::NoSuchFile);

  const FileDescriptor output = must(createFile(scratchPath("output")));
  // A descriptor made by dup2 stays open across exec, so number 9 would reach the shell unless
  // spawn keeps it back.
  const FileDescriptor inheritable(::dup2(output.get(), 9));
  Subprocess shell = must(Subprocess::spawn({
      .executable = "/bin/sh",
      .arguments = {"-c", "echo \"$1 $QD_ROOT\" >&3; test -e /proc/$$/fd/9 || exit 7", "sh", "$(no shell)"},
      .environment = {"QD_ROOT=elsewhere"},
      .descriptors = {output.get()},
  }));
  EXPECT_EQ(shell.wait(), 7);
  EXPECT_EQ(asText(must(readFile(output.get()))), "$(no shell) elsewhere\n");
}

TEST(ChildProcess, AFailureInTheChildFailsTheTest) {
  // The failure happens in another process, so runInChild has to report it here as one of its own,
  // with "child process" in the message. If it did not, failed checks in the children of the other
  // tests would go unnoticed.
  EXPECT_NONFATAL_FAILURE(runInChild({}, [] { EXPECT_TRUE(false) << "This failure is expected."; }), "child process");
}

}  // namespace
}  // namespace quodra::test
