// One record for each volume that holds registered bundles, so that a lookup can tell at once whether a bundle is
// within reach, and the bundles of a volume can be dropped together. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Registrar.h>

namespace quodra {

enum class ContainerFlag : uint32_t { Local = 0x1, Root = 0x2, DiskImage = 0x4, SystemManaged = 0x10 };
QD_FLAGS(ContainerFlag);

enum class MountState : int16_t { NotMounted = -1, Unknown = 0, Mounted = 1 };

#pragma pack(push, 4)
struct QDContainerData {
  Flags<ContainerFlag> flags;
  uint32_t reserved1 = 0;
  MountState mountState = MountState::Unknown;
  uint16_t reserved2 = 0;
  uint64_t volumeIdentifier = 0;  // When it was last seen mounted.
  AliasUnit volumeAlias;
  AliasUnit diskImageAlias;
};
#pragma pack(pop)

static_assert(sizeof(QDContainerData) == 28);
static_assert(offsetof(QDContainerData, mountState) == 8 && offsetof(QDContainerData, volumeIdentifier) == 12 &&
              offsetof(QDContainerData, volumeAlias) == 20);

const QDContainerData* _QDContainerGet(const QDDatabase& db, ContainerUnit unit);
Result<ContainerUnit> _QDContainerAdd(QDDatabase& db, const QDContainerData& record);
Result<> _QDContainerSet(QDDatabase& db, ContainerUnit unit, const QDContainerData& record);
// Unregisters every bundle and plug-in on the volume too.
Result<> _QDContainerRemove(QDContext& context, ContainerUnit unit);

// 1 when `a` comes first, -1 when `b` does: the root volume, then a system-managed one, then a local one.
int _QDContainerComparePriority(const QDContainerData* a, const QDContainerData* b);
std::string _QDContainerCopyShortDescription(const QDDatabase& db, ContainerUnit unit);

// ---- Mount state. Readers may call these: the daemon stores what they find out later.

inline bool _QDContainerDataNeedsUpdate(const QDContainerData& record) {
  return record.mountState == MountState::Unknown;
}

// The record with its mount state known. For a missing record the first fails with VolumeNotMounted and the second
// with BadRecord.
Result<QDContainerData> _QDContainerCheckState(QDDatabase& db, ContainerUnit unit);
Result<QDContainerData> _QDUpdateContainerState(QDDatabase& db, ContainerUnit unit);
bool isContainerMounted(QDDatabase& db, ContainerUnit unit);
Result<> _QDCheckAllContainerStates(QDContext& context);

// A writer. Looks every volume up afresh, since their identifiers do not outlast a restart of the device.
void refreshAllContainers(QDDatabase& db);

// ---- The container of a node

struct ContainerNodes {
  FSNode volume;
  std::optional<FSNode> diskImage;
  Flags<ContainerFlag> flags;
};
Result<ContainerNodes> _QDCreateContainerNodesAndFlagsForNode(const FSNode& node);

// These two write when the volume is new, in the daemon by becoming a barrier of the access queue. Keep no record
// pointer across them.
Result<ContainerUnit> _QDContainerFindOrRegisterWithNode(QDContext& context, const FSNode& node,
                                                         RegistrationOptions options);
Result<ContainerUnit> _QDContainerAddWithNode(QDContext& context, const FSNode& node);

// The same without waiting, and with a context of its own.
void _QDContainerAddWithNode(const FSNode& node, UniqueFunction<void(Result<ContainerUnit>)> completion);

}  // namespace quodra
