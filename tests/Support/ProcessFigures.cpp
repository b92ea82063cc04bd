/*
 * Reads figures from the text files under /proc. Descriptors are counted as the entries of the
 * process's fd folder, while threads, resident size and shared memory come from lines that start
 * with a known key.
 */
#include <sstream>

#include <quodra/Platform/Files/Files.h>
#include <tests/Support/ProcessFigures.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

std::string ProcessFigures::description() const {
  return format("%@ descriptors, %@ threads, %@ kB resident", descriptors, threads, residentKilobytes);
}

ProcessFigures figuresOf(pid_t process) {
  ProcessFigures figures{.descriptors = must(listDirectory(format("/proc/%@/fd", process))).size()};
  const Bytes text = must(readFile(format("/proc/%@/status", process)));
  std::istringstream status{std::string(asText(text))};
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    // A line "Threads: 4" gives the key and then 4. A key that never appears leaves its figure at
    // 0.
    if (key == "Threads:") fields >> figures.threads;
    if (key == "VmRSS:") fields >> figures.residentKilobytes;
  }
  return figures;
}

size_t sharedKilobytesOfTheMachine() {
  std::istringstream meminfo{std::string(asText(must(readFile("/proc/meminfo"))))};
  for (std::string line; std::getline(meminfo, line);) {
    std::istringstream fields(line);
    std::string key;
    size_t kilobytes = 0;
    fields >> key >> kilobytes;
    if (key == "Shmem:") return kilobytes;
  }
  // Reached only if no line has the key.
  return 0;
}

}  // namespace quodra::test
