#include <sys/mman.h>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/MappedFile.h>

namespace quodra {

Result<MappedFile> MappedFile::open(const std::string& path) {
  const FileDescriptor file = QD_TRY(openForReading(path));
  return map(file.get(), QD_TRY(fileStatus(file.get())).st_size);
}

Result<MappedFile> MappedFile::map(int descriptor, size_t length, Access access) {
  if (length == 0) return MappedFile();
  // A private mapping that is never written shares the file's pages, and older kernels allow no other of a sealed file.
  const int sharing = access == Access::ReadWrite ? MAP_SHARED : MAP_PRIVATE;
  const int protection = access == Access::Read ? PROT_READ : PROT_READ | PROT_WRITE;
  void* const address = ::mmap(nullptr, length, protection, sharing, descriptor, 0);
  if (address == MAP_FAILED) return failWithErrno();
  return MappedFile({static_cast<uint8_t*>(address), length});
}

MappedFile::~MappedFile() {
  if (!_bytes.empty()) ::munmap(_bytes.data(), _bytes.size());
}

}  // namespace quodra
