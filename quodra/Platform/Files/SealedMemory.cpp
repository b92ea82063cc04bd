#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <quodra/Platform/Files/MappedFile.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Files/SystemCalls.h>

namespace quodra {
namespace {

constexpr int kRequiredSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

Result<FileDescriptor> sealableMemory() {
  return FileDescriptor(QD_TRY(checkedCall([] { return ::memfd_create("quodra", MFD_CLOEXEC | MFD_ALLOW_SEALING); })));
}

}  // namespace

struct SealedMemory::Storage {
  FileDescriptor descriptor;
  MappedFile mapping;
};

SealedMemory::SealedMemory(std::shared_ptr<const Storage> storage)
    : _storage(std::move(storage)), _bytes(_storage->mapping.bytes()) {}

Result<SealedMemory> SealedMemory::create(ByteView bytes) {
  FileDescriptor memory = QD_TRY(sealableMemory());
  QD_TRY(writeAllUnwatched(memory.get(), bytes));
  QD_TRY(checkedCall([&] { return ::fcntl(memory.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL); }));
  return adopt(std::move(memory));
}

Result<SealedMemory> SealedMemory::copyOfFile(int descriptor, size_t limit) {
  FileDescriptor memory = QD_TRY(sealableMemory());
  // Copied until the end, wherever the file's stated size puts it: the file may change meanwhile.
  off_t offset = 0;
  for (size_t copied = 1; copied > 0;) {
    const size_t wanted = limit - size_t(offset) + 1;
    copied = QD_TRY(checkedCall([&] { return ::sendfile(memory.get(), descriptor, &offset, wanted); }));
    if (size_t(offset) > limit) return fail(Errno::FileTooLarge);
  }
  QD_TRY(checkedCall([&] { return ::fcntl(memory.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL); }));
  return adopt(std::move(memory));
}

Result<size_t> SealedMemory::sealedLength(int descriptor) {
  const int seals = QD_TRY(checkedCall([&] { return ::fcntl(descriptor, F_GET_SEALS); }));
  if ((seals & kRequiredSeals) != kRequiredSeals) return fail(Errno::NotPermitted);

  // The length can be believed only now that it cannot change.
  return size_t(QD_TRY(fileStatus(descriptor)).st_size);
}

Result<SealedMemory> SealedMemory::adopt(FileDescriptor descriptor) {
  const size_t length = QD_TRY(sealedLength(descriptor.get()));
  MappedFile mapping = QD_TRY(MappedFile::map(descriptor.get(), length));
  return SealedMemory(std::make_shared<const Storage>(Storage{std::move(descriptor), std::move(mapping)}));
}

int SealedMemory::descriptor() const { return _storage->descriptor.get(); }

}  // namespace quodra
