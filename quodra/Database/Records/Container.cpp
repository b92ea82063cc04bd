/*
 * Keeps a record for each volume that holds registered items, finds or adds the one for a node,
 * and keeps its mount state current. What the disk says about the volume is gathered first and
 * then compared with the stored records, by flags and identifier before the dearer steps of
 * comparing bookmarks or refreshing states. A client leaves adding and refreshing to the daemon,
 * unless it registers in process. Elsewhere records are added in a writer's turn, and a state
 * found outside the barrier is handed to a later writer, which works it out again.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Messages/Transaction.h>

namespace quodra {
namespace {

// Copies, so that the caller may write.
std::vector<std::pair<ContainerUnit, QDContainerData>> allContainers(const QDDatabase& db) {
  std::vector<std::pair<ContainerUnit, QDContainerData>> containers;
  TWStoreEnumerateRecords<QDContainerData>(
      db.store(), db.schema().containerTable,
      [&](ContainerUnit unit, const QDContainerData& record) { containers.emplace_back(unit, record); });
  return containers;
}

template <class Matches>
ContainerUnit findContainer(const QDDatabase& db, Flags<ContainerFlag> flags, Matches matches) {
  // Runs over copies because `matches` may write to the store. The flags must be equal as a whole,
  // so a record that differs in a single flag is not even offered. `record` is as it was when the
  // search began.
  for (const auto& [unit, record] : allContainers(db)) {
    if (record.flags == flags && matches(unit, record)) return unit;
  }
  return {};
}

bool isMountedAs(const QDContainerData& record, uint64_t volumeIdentifier) {
  return record.mountState == MountState::Mounted && record.volumeIdentifier == volumeIdentifier;
}

// Sets the state and the identifier together. A caller that gives only a state clears the
// identifier, so an old one cannot linger on a volume that is no longer mounted.
QDContainerData withState(QDContainerData record, MountState state, uint64_t volumeIdentifier = 0) {
  record.mountState = state;
  record.volumeIdentifier = volumeIdentifier;
  return record;
}

// 0 when the volume is out of reach.
uint64_t currentVolumeIdentifier(const QDDatabase& db, const QDContainerData& record) {
  // A stored bookmark has the last word: if it leads nowhere the answer is 0, even for the root
  // volume. The root volume is asked directly only when its record has no bookmark.
  if (const auto bookmark = _QDAliasCopy(db, record.volumeAlias)) {
    return FSNode::getVolumeIdentifierForBookmarkData(*bookmark).value_or(0);
  }
  return record.flags.has(ContainerFlag::Root) ? FSNode::rootVolumeNode().getVolumeIdentifier().value_or(0) : 0;
}

Result<QDContainerData> askDaemonForState(ContainerUnit unit) {
  const Data bytes = QD_TRY(_QDDModifyService.call(messages::updateContainerUnit, unit));
  // The reply is the record's raw bytes, so any other size cannot be read as one. The load makes
  // no demand on their alignment.
  if (bytes.size() != sizeof(QDContainerData)) return fail(Status::BadRecord);
  return loadUnaligned<QDContainerData>(bytes.bytes().data());
}

void storeState(QDDatabase& db, ContainerUnit unit, const QDContainerData& record) {
  // Written at once when the process has no access queue or is already on its barrier. Otherwise a
  // writer is posted, which is given the unit but not `record`, since the state may have changed
  // again by the time it runs.
  const Queue* queue = _QDDatabaseGetAccessQueue();
  if (!queue || queue->isCurrentBarrier()) return _QDContainerSet(db, unit, record).ignore();
  // By then the database may be another, in which the unit means another volume; so look again.
  postDatabaseWriter([unit] {
    // This ends in storeState again, which writes directly only on the barrier. The posted block
    // must therefore run there, or it would keep posting itself.
    if (auto context = _QDContextInit()) _QDUpdateContainerState(context->db(), unit).ignore();
  });
}

// What the disk says about a node's volume.
struct VolumeFacts : ContainerNodes {
  uint64_t identifier;
};

Result<VolumeFacts> volumeOf(const FSNode& node) {
  ContainerNodes nodes = QD_TRY(_QDCreateContainerNodesAndFlagsForNode(node));
  const uint64_t identifier = QD_TRY(nodes.volume.getVolumeIdentifier());
  return VolumeFacts{std::move(nodes), identifier};
}

ContainerUnit findMountedContainer(QDDatabase& db, const VolumeFacts& volume) {
  const bool isRoot = volume.flags.has(ContainerFlag::Root);
  // Tells whether a stored alias leads to the node, or is zero when there is no node to lead to.
  // For the root volume nothing is compared, because the flags have already settled which volume
  // it is.
  const auto names = [&](AliasUnit alias, const std::optional<FSNode>& node) {
    return isRoot || (node ? _QDAliasCompareToNode(db, alias, *node).has_value() : !alias);
  };
  // The first pass goes by the mount states as stored.
  const ContainerUnit known = findContainer(db, volume.flags, [&](ContainerUnit, const QDContainerData& record) {
    return isMountedAs(record, volume.identifier) && names(record.volumeAlias, volume.volume) &&
           names(record.diskImageAlias, volume.diskImage);
  });
  if (known) return known;
  // The second pass refreshes each candidate that needs it, which may write to the store or call
  // the daemon, so it runs only when the first found nothing. A record whose state cannot be had
  // does not match.
  return findContainer(db, volume.flags, [&](ContainerUnit unit, const QDContainerData& record) {
    const auto refreshed = _QDContainerCheckState(db, unit);
    return refreshed && isMountedAs(*refreshed, volume.identifier) && names(record.volumeAlias, volume.volume);
  });
}

// Also finds a volume that has come back under another identifier, and records that.
ContainerUnit findOrRemountContainer(QDDatabase& db, const VolumeFacts& volume) {
  QD_LOG_DEBUG(kDefaultLog, "Cheaply searching for volume %{private}@ in existing records", volume.volume);
  // Flags and identifier are enough here; no bookmark is compared.
  const ContainerUnit known = findContainer(db, volume.flags, [&](ContainerUnit, const QDContainerData& record) {
    return isMountedAs(record, volume.identifier);
  });
  if (known) return known;

  QD_LOG_DEBUG(kDefaultLog, "Expensively searching for volume %{private}@ in existing records", volume.volume);
  return findContainer(db, volume.flags, [&](ContainerUnit unit, const QDContainerData& record) {
    // Reached when no record is mounted under this identifier. If a volume was stored with
    // identifier 7 and comes back with 9, the search above misses it, the bookmark still matches,
    // and the record is rewritten as mounted with 9. It keeps its unit, so whatever names that
    // unit stays valid.
    if (!_QDAliasCompareToNode(db, record.volumeAlias, volume.volume)) return false;
    QD_LOG_DEBUG(kDefaultLog, "Updating state of volume %{private}@ to mounted with volume ID %llu", volume.volume,
                 volume.identifier);
    // A failed write counts as no match, so the search goes on and may end with a new record being
    // added.
    return _QDContainerSet(db, unit, withState(record, MountState::Mounted, volume.identifier)).has_value();
  });
}

Result<ContainerUnit> addNewContainer(QDDatabase& db, const VolumeFacts& volume) {
  QDContainerData record = withState({.flags = volume.flags}, MountState::Mounted, volume.identifier);
  // Runs on every early return below and sees `record` as it is by then. If the disk image's alias
  // cannot be made, the volume's alias is freed and the other is still the zero unit, which
  // _QDAliasRemove accepts.
  ScopeExit undo([&] {
    _QDAliasRemove(db, record.volumeAlias);
    _QDAliasRemove(db, record.diskImageAlias);
  });
  record.volumeAlias = QD_TRY(_QDAliasAddNode(db, volume.volume));
  if (volume.diskImage) record.diskImageAlias = QD_TRY(_QDAliasAddNode(db, *volume.diskImage));
  const ContainerUnit unit = QD_TRY(_QDContainerAdd(db, record));
  // From here on the stored record owns both aliases.
  undo.dismiss();
  return unit;
}

Result<ContainerUnit> addContainer(QDContext& context, const VolumeFacts& volume) {
  // While the caller waited for the barrier, the daemon may have replaced its database.
  if (_QDDatabaseGetAccessQueue()) QD_TRY(_QDContextUpdate(context, false));
  // The database is asked for only after the update, which may have put another one into the
  // context.
  if (const ContainerUnit unit = findOrRemountContainer(context.db(), volume)) {
    QD_LOG_DEBUG(kDefaultLog, "Found database record for volume %{private}@ with volume ID %llu", volume.volume,
                 volume.identifier);
    return unit;
  }
  Result<ContainerUnit> unit = addNewContainer(context.db(), volume);
  if (unit) {
    QD_LOG_DEBUG(kDefaultLog, "Adding database record for volume %{private}@ with volume ID %llu", volume.volume,
                 volume.identifier);
  } else {
    QD_LOG_DEBUG(kDefaultLog, "Error adding database record for volume %{private}@ with volume ID %llu: %i",
                 volume.volume, volume.identifier, statusOf(unit));
  }
  return unit;
}

Result<ContainerUnit> addContainerHere(QDContext& context, const VolumeFacts& volume) {
  return asDatabaseWriter([&] { return addContainer(context, volume); });
}

}  // namespace

const QDContainerData* _QDContainerGet(const QDDatabase& db, ContainerUnit unit) {
  return TWStoreGetRecord<QDContainerData>(db.store(), db.schema().containerTable, unit);
}

Result<ContainerUnit> _QDContainerAdd(QDDatabase& db, const QDContainerData& record) {
  const ContainerUnit unit = TWStoreAllocRecord(db.store(), db.schema().containerTable, record);
  if (!unit) return fail(Status::OutOfSpace);
  return unit;
}

Result<> _QDContainerSet(QDDatabase& db, ContainerUnit unit, const QDContainerData& record) {
  return TWStoreWriteRecord(db.store(), db.schema().containerTable, unit, record);
}

int _QDContainerComparePriority(const QDContainerData* a, const QDContainerData* b) {
  // A missing record ties with everything.
  if (!a || !b) return 0;
  // The first flag that only one of the two has decides. A system-managed volume that is not local
  // beats a local one that is not system-managed, because SystemManaged is looked at before Local.
  for (const ContainerFlag flag : {ContainerFlag::Root, ContainerFlag::SystemManaged, ContainerFlag::Local}) {
    if (a->flags.has(flag) != b->flags.has(flag)) return a->flags.has(flag) ? 1 : -1;
  }
  return 0;
}

std::string _QDContainerCopyShortDescription(const QDDatabase& db, ContainerUnit unit) {
  const QDContainerData* record = _QDContainerGet(db, unit);
  if (!record) return "###";
  switch (record->mountState) {
    case MountState::Mounted: return "mounted";
    case MountState::NotMounted: return "not mounted";
    default: return "mount unknown";
  }
}

Result<QDContainerData> _QDContainerCheckState(QDDatabase& db, ContainerUnit unit) {
  if (!unit) return fail(Status::BadParameter);
  const QDContainerData* record = _QDContainerGet(db, unit);
  if (!record) return fail(Status::VolumeNotMounted);
  // The record is returned by value, so the answer outlasts the pointer, which an update may leave
  // stale.
  return _QDContainerDataNeedsUpdate(*record) ? _QDUpdateContainerState(db, unit) : *record;
}

Result<QDContainerData> _QDUpdateContainerState(QDDatabase& db, ContainerUnit unit) {
  const QDContainerData* stored = _QDContainerGet(db, unit);
  if (!stored) return fail(Status::BadRecord);
  // Looked at again although _QDContainerCheckState has just done so, because a posted writer also
  // comes here, and another may have updated the record before its turn.
  if (!_QDContainerDataNeedsUpdate(*stored)) return *stored;
  // The client's own snapshot is left as it is, so the stored state stays old there until the
  // context is updated.
  if (isDaemonClient()) return askDaemonForState(unit);

  const uint64_t identifier = currentVolumeIdentifier(db, *stored);
  // Built before storeState, after which `stored` may no longer point at the record. The caller
  // gets this state even when storing it is put off or fails.
  const QDContainerData record =
      withState(*stored, identifier ? MountState::Mounted : MountState::NotMounted, identifier);
  storeState(db, unit, record);
  return record;
}

bool isContainerMounted(QDDatabase& db, ContainerUnit unit) {
  const Result<QDContainerData> container = _QDContainerCheckState(db, unit);
  return container && container->mountState == MountState::Mounted;
}

Result<> _QDCheckAllContainerStates(QDContext& context) {
  bool anyChecked = false;
  for (const auto& [unit, record] : allContainers(context.db())) {
    if (!_QDContainerDataNeedsUpdate(record)) continue;
    // A volume whose state cannot be had does not keep the others from being checked, and still
    // counts as checked for the update below.
    _QDContainerCheckState(context.db(), unit).ignore();
    anyChecked = true;
  }
  return anyChecked ? _QDContextUpdate(context, true) : Result<>();
}

void refreshAllContainers(QDDatabase& db) {
  // Asks the disk about every container, whether or not its state needs an update, and writes the
  // answer directly, so the caller must be allowed to write. A volume that cannot be resolved
  // becomes Unknown here, where _QDUpdateContainerState would say NotMounted.
  for (const auto& [unit, record] : allContainers(db)) {
    const Result<uint64_t> identifier =
        _QDAliasCopyResolvedNode(db, record.volumeAlias).and_then([](const FSNode& node) {
          return node.getVolumeIdentifier();
        });
    const MountState state = identifier ? MountState::Mounted : MountState::Unknown;
    _QDContainerSet(db, unit, withState(record, state, identifier.value_or(0))).ignore();
  }
}

Result<ContainerNodes> _QDCreateContainerNodesAndFlagsForNode(const FSNode& node) {
  FSNode volume = QD_TRY(node.volumeNodeWithFlags());
  Flags<ContainerFlag> flags = ContainerFlag::SystemManaged;
  // findContainer compares these flags as a whole with the stored ones. If they were worked out
  // differently, volumes already on record would no longer be found and would be added a second
  // time.
  flags.set(ContainerFlag::Root, volume == FSNode::rootVolumeNode());
  flags.set(ContainerFlag::Local, volume.isOnLocalVolume());
  flags.set(ContainerFlag::DiskImage, volume.isOnDiskImage());
  std::optional<FSNode> diskImage;
  // When the image cannot be found the whole call fails, so no result has the DiskImage flag
  // without its node.
  if (flags.has(ContainerFlag::DiskImage)) {
    const URL image = QD_TRY(volume.diskImageURLWithFlags());
    diskImage = QD_TRY(FSNode::createWithURL(image));
  }
  return ContainerNodes{std::move(volume), std::move(diskImage), flags};
}

Result<ContainerUnit> _QDContainerFindOrRegisterWithNode(QDContext& context, const FSNode& node,
                                                         RegistrationOptions options) {
  const VolumeFacts volume = QD_TRY(volumeOf(node));
  // A known volume ends here, without a registration.
  if (const ContainerUnit unit = findMountedContainer(context.db(), volume)) return unit;
  // A unit of the daemon's would mean nothing in a database that this process is filling itself.
  if (options.has(RegistrationOption::InProcess)) return addContainerHere(context, volume);
  const ContainerUnit unit = QD_TRY(_QDContainerAddWithNode(context, node));
  // In a client the new unit is one of the daemon's database, so the context has to be updated
  // before the caller can look it up. That is done only when the options ask for it.
  if (wantsContextUpdate(options)) QD_TRY(_QDContextUpdate(context, true));
  return unit;
}

Result<ContainerUnit> _QDContainerAddWithNode(QDContext& context, const FSNode& node) {
  // Only the URL is sent; the daemon gathers the volume's facts itself.
  if (isDaemonClient()) return _QDDModifyService.call(messages::registerContainerURL, node.URL());
  // Gathered before the writer's turn, so a failure here never takes one.
  const VolumeFacts volume = QD_TRY(volumeOf(node));
  return addContainerHere(context, volume);
}

void _QDContainerAddWithNode(const FSNode& node, UniqueFunction<void(Result<ContainerUnit>)> completion) {
  if (isDaemonClient())
    return _QDDModifyService.callAsync(messages::registerContainerURL, node.URL(), std::move(completion));
  // The node is copied and the completion moved in, because the caller will have returned by the
  // time this runs. The block also holds the Transaction, which therefore lasts until the
  // completion has been called.
  _QDServer_GetIOQueue().async([node, completion = std::move(completion), transaction = Transaction()] {
    completion(volumeOf(node).and_then([](const VolumeFacts& volume) {
      // The context is made inside the writer's turn, so the volume is added to the database that
      // is current then. The completion runs after that turn has ended and gets either the unit or
      // the first error.
      return asDatabaseWriter(
          [&] { return _QDContextInit().and_then([&](QDContext context) { return addContainer(context, volume); }); });
    }));
  });
}

}  // namespace quodra
