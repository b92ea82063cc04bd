#include <unistd.h>

#include <thread>

#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
#include <quodra/Platform/Device/UserFolderService.h>
#include <quodra/Platform/Files/Files.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/ProcessFigures.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

TEST(DeviceRoot, IsResolvedEvenBeforeItExists) {
  const std::string real = putDirectory("real");
  ::setenv("QD_ROOT", (putLink("link", real) + "/new/").c_str(), 1);
  EXPECT_EQ(devicePath("/Applications/"), real + "/new/Applications/");
  EXPECT_EQ(pathOnDevice(real + "/new/Applications"), "/Applications");
  EXPECT_EQ(pathOnDevice(real + "/newer"), std::nullopt);
  EXPECT_OK(temporaryDirectory());
}

TEST(DeviceRoot, APrivateFolderThatOthersCouldReachIsRefused) {
  const std::string home = must(userDirectory());
  ASSERT_OK(setFileMode(home, 0750));
  EXPECT_FAILS(temporaryDirectory(), Errno::AccessDenied);
  ASSERT_OK(setFileMode(home, 0700));

  ASSERT_OK(renameFile(home, scratchPath("moved")));
  putLink(home, scratchPath("moved"));
  EXPECT_FAILS(userDirectory(), Errno::AccessDenied);
}

constexpr uid_t kThirdUser = kOtherUser + 1;
constexpr std::string_view kPlanted = "com.example.planted";

// Made by the attacker in the victim's place, open to all, with preferences and a temporary file in it.
void takeFolderOf(uid_t victim) {
  const std::string taken = userDirectoryPath(victim);
  ASSERT_OK(makeDirectories(taken + "/Library/Preferences", 0777));
  ASSERT_OK(makeDirectories(taken + "/tmp", 0777));
  ASSERT_OK(setFileMode(taken, 0777));
  ASSERT_OK(writeFileAtomically(taken + "/Library/Preferences/" + std::string(kPlanted) + ".plist",
                                std::string_view("<plist><dict><key>Planted</key><true/></dict></plist>"), 0666));
  ASSERT_OK(writeFileAtomically(taken + "/tmp/planted", std::string_view("x"), 0666));
}

// The victim's folders are private and hold nothing of the attacker's.
void expectOwnFolders() {
  const std::string home = must(userDirectory());
  EXPECT_EQ(home, userDirectoryPath(::geteuid()));
  const FileStatus status = must(fileStatus(home));
  EXPECT_EQ(status.st_uid, ::geteuid());
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_FALSE(fileExists(must(temporaryDirectory()) + "/planted"));
  const Preferences preferences = Preferences::ofApplication(std::string(kPlanted));
  EXPECT_FALSE(preferences.value("Planted").exists());
  ASSERT_OK(preferences.setValue("Own", true));
  EXPECT_TRUE(preferences.value("Own").isTrue());
}

TEST(DeviceRoot, AFolderThatAnotherUserTookIsSetAsideAndMadeAnew) {
  SKIP_UNLESS_ROOT();
  Daemon platformd("platformd");
  const ProcessFigures before = figuresOf(platformd.processID());
  runInChild(asUser(), [] { takeFolderOf(kThirdUser); });
  runInChild(asUser(kThirdUser), [] { expectOwnFolders(); });
  // The attacker can neither take it back nor remove it.
  runInChild(asUser(), [] {
    const std::string taken = userDirectoryPath(kThirdUser);
    EXPECT_FAILS(renameFile(taken, taken + ".old"), Errno::NotPermitted);
    EXPECT_FAILS(removeFile(taken), Errno::NotPermitted);
    EXPECT_FAILS(listDirectory(taken), Errno::AccessDenied);
    // Asking in another's name changes nothing of theirs.
    const std::string fresh = must(makeUniqueDirectory(devicePath("/var/users/.mine-XXXXXX")));
    EXPECT_OK(askToPutUserDirectoryInPlace(lastPathComponent(fresh)));
    EXPECT_EQ(must(fileStatus(taken)).st_uid, kThirdUser);
  });
  runInChild(asUser(kThirdUser), [] { expectOwnFolders(); });

  // The owner's own folder, taken too, comes back without asking anyone.
  runInChild(asUser(), [] { takeFolderOf(0); });
  expectOwnFolders();
  EXPECT_TRUE(eventually([&] { return figuresOf(platformd.processID()).descriptors <= before.descriptors; }));
  std::printf("platformd before: %s\nafter: %s\n", before.description().c_str(),
              figuresOf(platformd.processID()).description().c_str());
}

TEST(DeviceRoot, WithoutPlatformdATakenFolderIsAClearError) {
  SKIP_UNLESS_ROOT();
  ASSERT_OK(prepareDeviceRoot());
  runInChild(asUser(), [] { takeFolderOf(kThirdUser); });
  runInChild(asUser(kThirdUser), [] {
    const auto home = userDirectory();
    EXPECT_FAILS(home, Errno::AccessDenied);
    EXPECT_THAT(home.error().description(), testing::HasSubstr("only platformd"));
    EXPECT_FAILS(temporaryDirectory(), Errno::AccessDenied);
    EXPECT_FALSE(Preferences::ofApplication(std::string(kPlanted)).value("Planted").exists());
  });
}

TEST(DeviceRoot, WhatUserZeroMakesIsTheOwnersAndAnyUserGetsAFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs user 0";
  ASSERT_EQ(::chown(deviceRoot().c_str(), 501, 501), 0);
  EXPECT_EQ(must(fileStatus(must(makeDeviceDirectory("/opt/deep")))).st_uid, 501u);

  ASSERT_OK(prepareDeviceRoot());
  ASSERT_EQ(::seteuid(502), 0);
  const auto home = userDirectory();
  ASSERT_EQ(::seteuid(0), 0);
  EXPECT_EQ(must(home), devicePath("/var/users/502"));
}

TEST(Containers, AreMadeOnRequestAndStayInTheirPlace) {
  constexpr auto kClass = ContainerClass::Application;
  EXPECT_FAILS(userContainerPath(kClass, "app", ContainerCreation::Never), Errno::NoSuchFile);
  const std::string container = must(userContainerPath(kClass, "app", ContainerCreation::WhenMissing));
  EXPECT_THAT(must(listDirectory(container)), ElementsAre("Documents", "Library", "tmp"));
  EXPECT_EQ(must(userContainerPath(kClass, "app", ContainerCreation::Never)), container);
  EXPECT_FAILS(systemContainerPath("../app"), Errno::InvalidArgument);
}

TEST(DeviceFacts, TheShippedFilesAreReadable) {
  EXPECT_TRUE(deviceFact(kProductVersionFact).string());
  EXPECT_TRUE(deviceFact(kBuildVersionFact).string());
  EXPECT_OK(readDictionaryFile(devicePath(kDeviceSettingsPath)));
}

TEST(Preferences, TheMostSpecificValueWins) {
  using User = Preferences::User;
  const Preferences own = Preferences::ofApplication("app");
  int rank = 0;
  for (const Preferences& set :
       {Preferences::ofAnyApplication(User::Device), Preferences::ofApplication("app", User::Device),
        Preferences::ofAnyApplication(), own}) {
    ASSERT_OK(set.setValue("key", ++rank));
    EXPECT_EQ(own.effectiveValue("key"), Value(rank));
  }
  ASSERT_OK(own.setValue("key", {}));
  EXPECT_FALSE(own.value("key").exists());

  ASSERT_OK(own.setValue("key", "no"));
  EXPECT_EQ(own.boolean("key"), false);
  ASSERT_OK(own.setValue("key", "perhaps"));
  EXPECT_EQ(own.boolean("key"), std::nullopt);
}

TEST(Preferences, NoValueIsLost) {
  const Preferences preferences = Preferences::ofApplication("app");
  {
    std::vector<std::jthread> writers;
    for (int i = 0; i < 8; ++i) writers.emplace_back([&, i] { EXPECT_OK(preferences.setValue(std::to_string(i), i)); });
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(preferences.value(std::to_string(i)), Value(i));

  const std::string file = putFile(must(userDirectory()) + "/Library/Preferences/app.plist", "damaged");
  EXPECT_FALSE(preferences.setValue("key", 1));
  EXPECT_EQ(contentsOf(file), "damaged");
}

}  // namespace
}  // namespace quodra::test
