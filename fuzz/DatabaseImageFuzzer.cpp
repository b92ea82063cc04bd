// A registry database file: opened as a client opens one, then every record shown.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <quodra/Database/Dump/Dump.h>
#include <quodra/Platform/Log/Log.h>

using namespace quodra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* const sink = [] {
    setLogLevel(LogLevel::Off);
    return std::fopen("/dev/null", "w");
  }();
  static const std::string path = "/dev/shm/quodra-database-fuzzer-" + std::to_string(::getpid());
  FILE* const file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  _QDDisplayData(sink, path);
  ::unlink(path.c_str());
  return 0;
}
