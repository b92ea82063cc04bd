/*
 * Maps and unmaps the pages that store images live in. New mappings first pass an optional gate,
 * then go into a shared container whose destructor unmaps them. A failure travels as MAP_FAILED
 * with its cause in errno to a single place that logs it and gives null. Only anonymous memory can
 * be lengthened later.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <quodra/Base/Logs.h>
#include <quodra/Base/TWStore/Engine/Layout.h>
#include <quodra/Base/TWStore/Engine/VM.h>

namespace quodra::TWStore2 {
namespace {

using Backing = _TWStore2DataContainer::Backing;

std::atomic<bool (*)()> allocationGate;

bool mayAllocate() {
  // Loaded once, so the pointer that is tested is also the one called, even if another thread
  // changes the gate in between.
  const auto gate = allocationGate.load();
  if (!gate || gate()) return true;
  // Makes a refusal look like a failed mmap, since own() reads the cause from errno.
  errno = ENOMEM;
  return false;
}

void* mapAt(void* address, size_t length, int flags, int descriptor) {
  return mmap(address, length, PROT_READ | PROT_WRITE, flags, descriptor, 0);
}

VM::Pages own(void* bytes, size_t length, Backing backing) {
  if (bytes == MAP_FAILED) {
    const int error = errno;
    QD_LOG_ERROR(kStoreLog, "Failed to allocate %llu bytes with kernel error %llx.", length, error);
    return nullptr;
  }
  return std::make_shared<_TWStore2DataContainer>(static_cast<uint8_t*>(bytes), length, backing);
}

VM::Pages map(size_t length, int flags, int descriptor) {
  length = VM::roundToPages(length);
  void* bytes = mayAllocate() ? mapAt(nullptr, length, flags, descriptor) : MAP_FAILED;
  return own(bytes, length, flags & MAP_ANONYMOUS ? Backing::Memory : Backing::File);
}

}  // namespace

_TWStore2DataContainer::~_TWStore2DataContainer() {
  if (munmap(_bytes, _length) == 0) return;
  const int error = errno;
  QD_LOG_ERROR(kStoreLog, "Failed to deallocate %llu bytes with kernel error %llx.", _length, error);
}

// A successful call may move the mapping, so an address taken from bytes() earlier must be fetched
// again.
bool _TWStore2DataContainer::lengthen(size_t length) {
  if (_backing != Backing::Memory || !mayAllocate()) return false;
  void* moved = mremap(_bytes, _length, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  _bytes = static_cast<uint8_t*>(moved);
  _length = length;
  return true;
}

namespace VM {

uint64_t roundToPages(uint64_t length) {
  static const auto pageSize = uint64_t(sysconf(_SC_PAGESIZE));
  // The minimum of one page matters because mmap refuses a length of zero. With pages of 4096
  // bytes, 0 gives 4096 and 4097 gives 8192.
  return std::max(roundUp(length, pageSize), pageSize);
}

Pages Allocate(size_t length) { return map(length, MAP_PRIVATE | MAP_ANONYMOUS, -1); }

Pages AllocateCopy(ByteView bytes, size_t length) {
  Pages pages = Allocate(length);
  if (pages) std::copy_n(bytes.data(), std::min(bytes.size(), length), pages->bytes());
  return pages;
}

Pages AllocateOnDisk(int descriptor, size_t length) { return map(length, MAP_SHARED, descriptor); }

Pages AllocateCopyOnWrite(int descriptor, size_t length, size_t room) {
  if (room == 0) return map(length, MAP_PRIVATE, descriptor);
  // The whole is reserved first, and the file's pages are then laid over its start. It cannot be lengthened.
  const size_t fileLength = roundToPages(length), total = fileLength + roundToPages(room);
  void* bytes = mayAllocate() ? mapAt(nullptr, total, MAP_PRIVATE | MAP_ANONYMOUS, -1) : MAP_FAILED;
  // MAP_FIXED replaces whatever is mapped at the address, which here is only the range just
  // reserved.
  if (bytes != MAP_FAILED && mapAt(bytes, fileLength, MAP_PRIVATE | MAP_FIXED, descriptor) == MAP_FAILED) {
    // Saved because munmap may overwrite errno before own() logs it.
    const int error = errno;
    munmap(bytes, total);
    bytes = MAP_FAILED;
    errno = error;
  }
  return own(bytes, total, Backing::File);
}

void setAllocationGate(bool (*gate)()) { allocationGate = gate; }

}  // namespace VM
}  // namespace quodra::TWStore2
