#include <sstream>

#include <quodra/Platform/Files/Files.h>
#include <tests/Support/ProcessFigures.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

ProcessFigures figuresOf(pid_t process) {
  ProcessFigures figures{.descriptors = must(listDirectory(format("/proc/%@/fd", process))).size()};
  const Bytes text = must(readFile(format("/proc/%@/status", process)));
  std::istringstream status{std::string(asText(text))};
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Threads:") fields >> figures.threads;
    if (key == "VmRSS:") fields >> figures.residentKilobytes;
  }
  return figures;
}

}  // namespace quodra::test
