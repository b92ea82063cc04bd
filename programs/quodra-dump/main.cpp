// quodra-dump prints the registry's database as text, for diagnosis: an integrity check, the header and every record.
// It changes nothing.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <programs/CommandLine.h>
#include <quodra/Database/Dump/Dump.h>

namespace quodra::programs {
namespace {

constexpr CommandLine kCommandLine{
    "quodra-dump", "[STORE-FILE]",
    "Prints the registry's database as text, for diagnosis: that of the device, which qdd hands out, or the one\n"
    "in STORE-FILE."};

int run(const std::optional<std::string>& path) {
  // Printed whole or not at all: the dump says nothing when it cannot open the database.
  char* text = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&text, &size);
  if (!memory) {
    std::perror(kCommandLine.name);
    return EXIT_FAILURE;
  }
  _QDDisplayData(memory, path);
  std::fclose(memory);
  const bool shown = size > 0 && std::fwrite(text, 1, size, stdout) == size && std::fflush(stdout) == 0;
  std::free(text);
  if (shown) return EXIT_SUCCESS;
  if (size > 0) {
    std::perror(kCommandLine.name);
  } else if (path) {
    std::fprintf(stderr, "%s: %s is not a database that can be opened\n", kCommandLine.name, path->c_str());
  } else {
    std::fprintf(stderr,
                 "%s: the device's database cannot be opened: qdd must run for QD_ROOT, and only the root's owner "
                 "and user 0 may read it\n",
                 kCommandLine.name);
  }
  return EXIT_FAILURE;
}

}  // namespace
}  // namespace quodra::programs

int main(int argc, char** argv) {
  using namespace quodra::programs;
  if (const auto answered = answerCommandLine(argc, argv, kCommandLine)) return *answered;
  if (argc > 2) return refuseArgument(kCommandLine, argv[2]);
  if (argc == 2 && argv[1][0] == '-') return refuseArgument(kCommandLine, argv[1]);
  return run(argc == 2 ? std::optional<std::string>(argv[1]) : std::nullopt);
}
