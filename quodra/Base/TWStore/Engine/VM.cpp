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
  const auto gate = allocationGate.load();
  if (!gate || gate()) return true;
  errno = ENOMEM;
  return false;
}

VM::Pages map(size_t length, int flags, int descriptor) {
  length = VM::roundToPages(length);
  void* bytes = mayAllocate() ? mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, descriptor, 0) : MAP_FAILED;
  if (bytes == MAP_FAILED) {
    const int error = errno;
    QD_LOG_ERROR(kStoreLog, "Failed to allocate %llu bytes with kernel error %llx.", length, error);
    return nullptr;
  }
  return std::make_shared<_TWStore2DataContainer>(static_cast<uint8_t*>(bytes), length,
                                                  flags & MAP_ANONYMOUS ? Backing::Memory : Backing::File);
}

}  // namespace

_TWStore2DataContainer::~_TWStore2DataContainer() {
  if (munmap(_bytes, _length) == 0) return;
  const int error = errno;
  QD_LOG_ERROR(kStoreLog, "Failed to deallocate %llu bytes with kernel error %llx.", _length, error);
}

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
  return std::max(roundUp(length, pageSize), pageSize);
}

Pages Allocate(size_t length) { return map(length, MAP_PRIVATE | MAP_ANONYMOUS, -1); }

Pages AllocateCopy(ByteView bytes, size_t length) {
  Pages pages = Allocate(length);
  if (pages) std::copy_n(bytes.data(), std::min(bytes.size(), length), pages->bytes());
  return pages;
}

Pages AllocateOnDisk(int descriptor, size_t length) { return map(length, MAP_SHARED, descriptor); }

Pages AllocateCopyOnWrite(int descriptor, size_t length) { return map(length, MAP_PRIVATE, descriptor); }

void setAllocationGate(bool (*gate)()) { allocationGate = gate; }

}  // namespace VM
}  // namespace quodra::TWStore2
