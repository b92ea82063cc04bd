// The first bytes of a bundle's executable.
#include <sys/mman.h>
#include <unistd.h>

#include <quodra/Info/Reading/ExecutableHeaders.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int file = memfd_create("executable", MFD_CLOEXEC);
  // One memory file serves every run. Emptying it first keeps a 40-byte input from being followed
  // by the tail of an earlier 100-byte one.
  if (file < 0 || ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != ssize_t(size)) return 0;
  Dictionary info;
  Array architectures;
  _QDParseLoadCommands(file, size, info, &architectures);
  return 0;
}
