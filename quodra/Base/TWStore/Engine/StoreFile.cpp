/*
 * Loads a store file into sealed memory and writes a store back to a path. Loading copies the
 * file, refuses an empty one and maps the copy copy-on-write with spare room behind it. Writing
 * asks the garbage collector for a compacted copy first, then renames that copy's file into place
 * or writes out the used bytes of an image. File permissions come last, once the contents are at
 * the path.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Base/Status.h>
#include <quodra/Base/TWStore/Engine/GarbageCollection.h>
#include <quodra/Base/TWStore/Engine/StoreFile.h>
#include <quodra/Base/TWStore/Engine/Validation.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra::TWStore2 {
namespace {

// A loaded store grows by this share of its length before its image is copied.
constexpr size_t kRoomShare = 16;

Result<std::string> pathOf(const URL& url) {
  auto path = url.fileSystemPath();
  if (!path) return fail(Status::BadParameter);
  return std::move(*path);
}

Result<> writeBytes(const Store& store, const std::string& path) {
  QD_LOG_NOTICE(kStoreLog, "Writing store to %{private}@", path);
  FileDescriptor descriptor = QD_TRY(createFile(path));
  PendingFile file(path, std::move(descriptor));
  const ByteView image = store.usedBytes();
  QD_TRY(file.write(image));
  // With pages of 4096 bytes, 5000 used bytes are followed by 3192 zeros; an image that ends on a
  // page boundary gets none.
  QD_TRY(file.write(Bytes(VM::roundToPages(image.size()) - image.size())));
  QD_TRY(file.syncAndClose());
  // Reached only when both writes and the sync have succeeded; an earlier failure returns without
  // keeping the file.
  file.keep();
  return {};
}

bool moveIntoPlace(PendingFile& file, const std::string& path) {
  QD_LOG_INFO(kStoreLog, "Path backing GC'ed TWStore: %{private}@", file.path());
  // A failed rename is logged but does not fail the write: on false, writeCollected writes the
  // copy's bytes to the path instead.
  if (const auto moved = renameFile(file.path(), path); !moved) {
    QD_LOG_ERROR(kStoreLog, "Failed to fast-move from %{private}@ to %{private}@: %{public}s (%i)", file.path(), path,
                 moved.error().localizedDescription(), moved.error().code());
    return false;
  }
  file.keep();
  return true;
}

Result<> writeCollected(const Store& store, const std::string& path, _TWStoreGarbageCollectionOptions options) {
  auto copy = GarbageCollection::CopyAndCollect(store, options | TWStoreCollect::Thorough);
  if (copy.is(Status::CollectionNotNeeded)) {
    // The collector handed back no copy, so a checked write validates the store itself, units
    // included, and drops the problem texts.
    if (options.has(TWStoreCollect::Checked) && !Validate(store, true, [](const std::string&) {}))
      return fail(Status::ValidationFailed);
    return writeBytes(store, path);
  }
  if (copy.is(Status::OutOfSpace)) return fail(Status::GenericFailure);
  if (!copy) return copy.status();
  if (copy->file && moveIntoPlace(*copy->file, path)) return {};
  return writeBytes(*copy->store, path);
}

}  // namespace

Result<LoadedStore> CreateWithContentsOfURL(const URL& url) {
  const std::string path = QD_TRY(pathOf(url));
  const FileDescriptor file = QD_TRY(openForReading(path));
  SealedMemory image = QD_TRY(SealedMemory::copyOfFile(file.get(), Store::kMaxLength));
  const size_t length = image.bytes().size();
  QD_LOG_DEBUG(kStoreLog, "Creating TWStore from file with length %llu", length);
  if (length == 0) return fail(Status::BadParameter);
  // The next installs write their units into the room, not into a copy of the whole image.
  const size_t room = roundUp(length / kRoomShare, Store::kGrowthStep);
  std::unique_ptr<Store> store =
      QD_TRY(Store::CreateWithBytesNoCopy(VM::AllocateCopyOnWrite(image.descriptor(), length, room), length));
  return LoadedStore{std::move(store), std::move(image)};
}

Result<> writeToURL(const Store& store, const URL& url, const TWStoreResourceValues& resourceValues,
                    _TWStoreGarbageCollectionOptions options) {
  const std::string path = QD_TRY(pathOf(url));
  QD_TRY(writeCollected(store, path, options));
  if (!resourceValues.permissions) return {};
  // The contents are already written here, so a failure to set the mode is logged and the call
  // still succeeds.
  if (const auto set = setFileMode(path, *resourceValues.permissions); !set) {
    QD_LOG_ERROR(kStoreLog, "Failed to set resource values at %{private}@ to %{public}@ (non-fatal error): %{public}@",
                 path, format("permissions %o", *resourceValues.permissions), set.error());
  }
  return {};
}

}  // namespace quodra::TWStore2
