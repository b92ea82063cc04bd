/*
 * Checks who may open which path, first by file permissions and then by sandbox rules. Real
 * folders, links and files are laid out in the scratch folder, and tables of paths are judged
 * against them. Several paths look harmless as text but lead elsewhere, or lead through a folder
 * that the user may not pass. The last test moves into a sandboxed child, because taking up an
 * extension changes the process that does it.
 */
#include <sys/stat.h>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/LogCapture.h>

namespace quodra::test {
namespace {

// The content is the file's own name, so a test can tell from what it reads which file was really
// opened.
void makeFile(std::string_view name, mode_t mode) { must(writeFileAtomically(scratchPath(name), name, mode)); }

TEST(OpenAsUser, JudgesEveryStepOfThePath) {
  // Mode 0700 keeps others from passing through the folder; 0711 lets them pass through but not
  // list it.
  must(makeDirectory(scratchPath("closed"), 0700));
  must(makeDirectory(scratchPath("unlisted"), 0711));
  for (const char* name : {"public", "closed/public", "unlisted/public"}) makeFile(name, 0644);
  makeFile("private", 0600);
  makeFile("group", 0660);
  makeFile("notGroup", 0604);
  // The target is relative to the folder that holds the link, not to the working directory.
  must(makeSymbolicLink("unlisted/../unlisted/public", scratchPath("relativeLink")));
  must(makeSymbolicLink(scratchPath("closed/public"), scratchPath("linkIntoClosed")));
  must(makeSymbolicLink("loop", scratchPath("loop")));
  must(makeSymbolicLink("/proc/self/maps", scratchPath("maps")));
  // Opening a pipe for reading normally blocks until somebody writes, so it has to be refused
  // rather than opened and waited for.
  ASSERT_EQ(::mkfifo(scratchPath("pipe").c_str(), 0644), 0);

  const Credentials stranger{kOtherUser, kOtherUser};
  // Belongs to the files' group through the supplementary list alone.
  const Credentials member{kOtherUser, kOtherUser, {::getegid()}};
  const Credentials owner{::geteuid(), ::getegid()};
  // An empty error means that the file must open. The member is refused notGroup, mode 0604,
  // because the group's bits decide for a member even where others may read. A missing file in the
  // closed folder gives AccessDenied, not NoSuchFile, so the answer does not reveal what is there.
  // The path closed/../public is refused too: shortening it as text would skip the folder that the
  // user cannot pass. The last name has 8 characters with a null after "public"; cut at the null
  // it would open the public file.
  const struct {
    const Credentials& user;
    std::string name;
    FileAccess access;
    std::optional<Errno> error;
  } cases[] = {
      {stranger, "public", FileAccess::Read, {}},
      {stranger, "public", FileAccess::Write, Errno::AccessDenied},
      {stranger, "private", FileAccess::Read, Errno::AccessDenied},
      {owner, "private", FileAccess::Write, {}},
      {stranger, "group", FileAccess::Read, Errno::AccessDenied},
      {member, "group", FileAccess::Write, {}},
      {member, "notGroup", FileAccess::Read, Errno::AccessDenied},
      {stranger, "closed/public", FileAccess::Read, Errno::AccessDenied},
      {stranger, "closed/missing", FileAccess::Read, Errno::AccessDenied},
      {stranger, "closed/../public", FileAccess::Read, Errno::AccessDenied},
      {stranger, "linkIntoClosed", FileAccess::Read, Errno::AccessDenied},
      {stranger, "unlisted", FileAccess::Read, Errno::AccessDenied},
      {stranger, "unlisted/public", FileAccess::Read, {}},
      {stranger, "maps", FileAccess::Read, Errno::AccessDenied},
      {stranger, "loop", FileAccess::Read, Errno::LinkLoop},
      {stranger, "pipe", FileAccess::Read, Errno::NotSupported},
      {stranger, "public/below", FileAccess::Read, Errno::NotDirectory},
      {stranger, std::string("public\0x", 8), FileAccess::Read, Errno::NoSuchFile},
  };
  for (const auto& [user, name, access, error] : cases) {
    const auto file = openAsUser(user, scratchPath(name), access);
    EXPECT_TRUE(error ? failedWith(file.status(), *error) : succeeded(file)) << name;
  }

  const OpenedFile file = must(openAsUser(stranger, scratchPath("relativeLink"), FileAccess::Read));
  // The path handed back is where the file was found, with the link and the ".." resolved.
  EXPECT_EQ(file.path, scratchPath("unlisted/public"));
  EXPECT_EQ(asText(must(readFile(file.descriptor.get()))), "unlisted/public");
}

TEST(Sandbox, JudgesWhereAPathReallyLeads) {
  must(makeDirectory(scratchPath("container")));
  must(makeDirectory(scratchPath("shared")));
  // Leads from inside the container to the folder above it, so container/up/secret is really the
  // secret file outside.
  must(makeSymbolicLink("..", scratchPath("container/up")));
  makeFile("secret", 0644);
  makeFile("shared/file", 0644);
  const Sandbox sandbox{.container = scratchPath("container"), .readablePaths = {scratchPath("shared")}};

  // Each row holds the path, whether it may be read and whether it may be written. A file that
  // does not exist yet is judged by where it would lie, and container2 shares only its first
  // letters with the container. The system's library is readable without being listed.
  const std::tuple<std::string, bool, bool> cases[] = {
      {scratchPath("container/new/file"), true, true},
      {scratchPath("shared/file"), true, false},
      {devicePath("/System/Library"), true, false},
      {scratchPath("container2"), false, false},
      {scratchPath("container/../secret"), false, false},
      {scratchPath("container/up/secret"), false, false},
      {scratchPath("container/missing/../../secret"), false, false},
  };
  for (const auto& [path, isReadable, isWritable] : cases) {
    EXPECT_EQ(sandbox.allows(FileOperation::ReadData, path), isReadable) << path;
    EXPECT_EQ(sandbox.allows(FileOperation::WriteData, path), isWritable) << path;
  }

  // The identity has the user who owns the files, whose mode would allow all three requests, so
  // the two refusals come from the sandbox.
  const ProcessIdentity process({}, {::geteuid(), ::getegid()}, {}, {.sandbox = sandbox});
  EXPECT_OK(process.open(scratchPath("shared/file"), FileAccess::Read));
  EXPECT_FAILS(process.open(scratchPath("shared/file"), FileAccess::Write).status(), Errno::AccessDenied);
  EXPECT_FAILS(process.open(scratchPath("container/up/secret"), FileAccess::Read).status(), Errno::AccessDenied);
}

TEST(Sandbox, AnExtensionOpensAFolderForReading) {
  runInChild(
      sandboxed(),
      [](const std::string& extension) {
        // Fetched before the extension is taken up: the same identity has to show the new right
        // afterwards.
        const auto self = ProcessIdentity::current();
        const std::string icon = scratchPath("cache/icon");
        EXPECT_FALSE(self->sandboxAllows(FileOperation::ReadData, icon));
        EXPECT_FALSE(consumeSandboxExtension("nonsense"));
        EXPECT_GT(consumeSandboxExtension(extension), 0);
        EXPECT_TRUE(self->sandboxAllows(FileOperation::ReadData, icon));
        // The extension grants reading alone.
        EXPECT_FALSE(self->sandboxAllows(FileOperation::WriteData, icon));

        // Has to exist before the report, or there would be nothing to catch it.
        const LogCapture log;
        reportSandboxViolation("forbidden-thing");
        EXPECT_TRUE(log.contains("forbidden-thing"));
      },
      issueSandboxReadExtension(scratchPath("cache")));
}

}  // namespace
}  // namespace quodra::test
