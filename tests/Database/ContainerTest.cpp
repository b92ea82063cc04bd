#include <quodra/Base/Defaults.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

class Containers : public testing::Test {
 protected:
  static QDContext cleanContext() {
    _QDDefaults::sharedInstance().setHasServer(false);
    return QDContext(must(_QDDatabaseCreateCleanForTesting()));
  }
  ContainerUnit containerOf(const std::string& path) {
    return must(
        _QDContainerFindOrRegisterWithNode(context, must(FSNode::createWithFileSystemRepresentation(path)), {}));
  }

  QDContext context = cleanContext();
  QDDatabase& db = context.db();
};

TEST_F(Containers, AVolumeKeepsItsRecordWhenItComesBackUnderAnotherIdentifier) {
  const ContainerUnit unit = containerOf(scratchPath());
  EXPECT_EQ(containerOf(scratchPath("..")), unit);
  EXPECT_NE(containerOf("/proc/version"), unit);

  QDContainerData record = *_QDContainerGet(db, unit);
  const uint64_t identifier = record.volumeIdentifier;
  record.volumeIdentifier = identifier + 1;
  record.mountState = MountState::NotMounted;
  ASSERT_OK(_QDContainerSet(db, unit, record));
  EXPECT_EQ(containerOf(scratchPath()), unit);
  EXPECT_TRUE(_QDContainerGet(db, unit)->volumeIdentifier == identifier);
  EXPECT_EQ(_QDContainerCopyShortDescription(db, unit), "mounted");
}

TEST_F(Containers, AnUnknownStateIsLookedUpAndStored) {
  const AliasUnit gone = must(_QDAliasAdd(db, asBytes("/no/such/volume")));
  const ContainerUnit unit = must(_QDContainerAdd(db, {.volumeIdentifier = 9, .volumeAlias = gone}));
  EXPECT_EQ(must(_QDContainerCheckState(db, unit)).mountState, MountState::NotMounted);
  EXPECT_EQ(_QDContainerCopyShortDescription(db, unit), "not mounted");
  EXPECT_FAILS(_QDContainerCheckState(db, ContainerUnit(unit.value + 4)), Status::VolumeNotMounted);
}

TEST_F(Containers, AliasesLeadBackToTheirNode) {
  const FSNode node = must(FSNode::createWithFileSystemRepresentation(scratchPath()));
  const AliasUnit unit = must(_QDAliasAddURL(db, node.URL()));
  EXPECT_OK(_QDAliasCompareToNode(db, unit, node));
  EXPECT_FAILS(_QDAliasCompareToNode(db, unit, FSNode::rootVolumeNode()), Status::AliasMismatch);
  _QDAliasRemove(db, unit);
  EXPECT_FAILS(_QDAliasCompareToNode(db, unit, node), Status::AliasUnreadable);
  EXPECT_FAILS(_QDAliasAddURL(db, *URL::parse("https://example.org/")), Status::BadParameter);
}

}  // namespace
}  // namespace quodra::test
