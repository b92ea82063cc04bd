// A file system that is full: installing fails with an error, and what was installed before stays whole, in the
// registry and on the disk, also after a restart. It takes a small file system of its own, so only user 0 can run it.
#include <sched.h>
#include <sys/mount.h>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <tests/Server/Installation/Installing.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

constexpr std::string_view kSmallFileSystemSize = "size=6m";

// Mounts a small file system over the device's containers, where both the installed bundles and the database lie,
// in a mount namespace of this process's own, which its daemons inherit and which ends with it.
bool giveTheContainersASmallDisk() {
  if (geteuid() != 0) return false;
  const std::string containers = devicePath("/var/containers");
  must(makeDirectories(containers));
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("quodra-test", containers.c_str(), "tmpfs", 0, kSmallFileSystemSize.data()) == 0;
}

// The device is removed after the test, and a mount point in it cannot be.
struct Unmounted {
  std::string path;
  ~Unmounted() { ::umount2(path.c_str(), MNT_DETACH); }
};

// Writes until nothing more fits.
void fill(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(file.get() >= 0);
  const std::string block(1 << 16, 'x');
  while (::write(file.get(), block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
}

TEST(FullDisk, RefusesAnInstallAndKeepsWhatWasThere) {
  if (!giveTheContainersASmallDisk()) GTEST_SKIP() << "Only user 0 can give the device a small file system.";
  const Unmounted unmounted{devicePath("/var/containers")};
  becomeInstaller();
  RunningDevice device;
  ASSERT_OK(workspace().installApplication(app("Notes").file("Words", std::string(1 << 20, 'w')).putIn().url()));
  const std::string words = installed(kNotes)->bundleURL()->path() + "/Words";

  const std::string filler = devicePath("/var/containers/Filler");
  fill(filler);
  const auto big = workspace().installApplication(app("Paint").file("Bulk", std::string(2 << 20, 'p')).putIn().url());
  EXPECT_FALSE(big);
  EXPECT_FALSE(installed("com.example.paint")->appState().isValid());
  EXPECT_FALSE(workspace().installApplication(app("Notes").version("2").putIn().url()));
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "1.0");
  EXPECT_EQ(must(readFile(words)).size(), size_t{1} << 20);

  must(removeFile(filler));
  device.restartRegistry();
  _QDContextInvalidate().ignore();
  EXPECT_TRUE(installed(kNotes)->isInstalled());
  EXPECT_EQ(installed(kNotes)->bundleVersion(), "1.0");
  EXPECT_FALSE(installed("com.example.paint")->appState().isValid());
  const auto store = must(_TWStoreCreateWithURL(*_QDDefaults::sharedInstance().databaseStoreFileURL()));
  EXPECT_TRUE(_TWStoreValidate(*store, TWStoreValidation::CheckUnits));
  ASSERT_OK(workspace().installApplication(app("Paint").putIn().url()));
  EXPECT_TRUE(installed("com.example.paint")->isInstalled());
}

}  // namespace
}  // namespace quodra::test
