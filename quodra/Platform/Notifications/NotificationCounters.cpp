/*
 * Maps names to counter slots, and makes or adopts the sealed shared memory that holds the
 * counters. create() returns a writable mapping, while adopt() checks a received descriptor's
 * seals and size before it maps it.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <quodra/Platform/Notifications/NotificationCounters.h>
#include <quodra/Platform/Notifications/NotificationProtocol.h>

namespace quodra::notifications {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL;

// FNV-1a. All processes must agree on it, whatever they were built with.
uint32_t hashOf(std::string_view name) {
  uint32_t hash = 2166136261;
  for (const unsigned char byte : name) hash = (hash ^ byte) * 16777619;
  return hash ^ hash >> 16;
}

}  // namespace

uint32_t Counters::slotFor(std::string_view name) {
  constexpr uint32_t kHalf = kSlots / 2;
  // With 8192 slots, reserved names fall in 0 to 4095 and the others in 4096 to 8191.
  return hashOf(name) % kHalf + (isReservedName(name) ? 0 : kHalf);
}

Result<Counters> Counters::create() {
  FileDescriptor memory(memfd_create("notification-counters", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory || ftruncate(memory.get(), kSize) != 0) return failWithErrno();
  MappedFile mapping = QD_TRY(MappedFile::map(memory.get(), kSize, MappedFile::Access::ReadWrite));
  // The seals must come after the writable mapping: F_SEAL_FUTURE_WRITE refuses new ones but
  // leaves those that exist alone.
  if (fcntl(memory.get(), F_ADD_SEALS, kSeals) != 0) return failWithErrno();
  return Counters(std::move(memory), std::move(mapping));
}

Result<Counters> Counters::adopt(FileDescriptor memory) {
  const int seals = fcntl(memory.get(), F_GET_SEALS);
  struct stat status;
  if (seals < 0 || fstat(memory.get(), &status) != 0) return failWithErrno();
  // Without the shrink seal the file could be cut short under the mapping, and a read would raise
  // SIGBUS.
  if ((seals & kSeals) != kSeals || status.st_size != kSize) return fail(Errno::InvalidArgument);
  return Counters({}, QD_TRY(MappedFile::map(memory.get(), kSize)));
}

}  // namespace quodra::notifications
