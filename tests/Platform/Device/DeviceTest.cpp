#include <unistd.h>

#include <thread>

#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/Preferences.h>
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

  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(home.c_str(), 501, 501), 0);
    EXPECT_FAILS(userDirectory(), Errno::AccessDenied);
    ASSERT_EQ(::chown(home.c_str(), 0, 0), 0);
  }

  ASSERT_OK(renameFile(home, scratchPath("moved")));
  putLink(home, scratchPath("moved"));
  EXPECT_FAILS(userDirectory(), Errno::AccessDenied);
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
