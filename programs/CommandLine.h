// What the daemons answer on their command line before they start: they take no arguments but --help and --version.
// Used from main, before any thread is started.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace quodra::programs {

// As for any other misuse of a command line.
inline constexpr int kUsageStatus = 2;

// Nothing when the program is to start; otherwise the status with which it ends, having answered.
inline std::optional<int> answerCommandLine(int argc, char** argv, const char* name, const char* summary) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  const bool known = first == "--help" || first == "--version";
  if (known && argc == 2) {
    if (first == "--version") {
      std::printf("%s %s\n", name, QUODRA_VERSION);
    } else {
      std::printf(
          "usage: %s [--help | --version]\n%s\n\nQD_ROOT names the device root, by default /var/lib/quodra. "
          "See %s(8).\n",
          name, summary, name);
    }
    return EXIT_SUCCESS;
  }
  std::fprintf(stderr, "%s: unknown argument '%s'\nusage: %s [--help | --version]\n", name, argv[known ? 2 : 1], name);
  return kUsageStatus;
}

}  // namespace quodra::programs
