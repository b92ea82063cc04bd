// What the installed programs answer on their command line before they do anything: --help and --version, alone, and
// a refusal of what they do not know. Used from main, before any thread is started.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace quodra::programs {

// As for any other misuse of a command line.
inline constexpr int kUsageStatus = 2;

struct CommandLine {
  const char* name;
  // What follows the name in the usage line, for a program that takes more than --help and --version.
  const char* operands;
  const char* summary;
};

inline void printUsage(FILE* stream, const CommandLine& program) {
  if (*program.operands)
    std::fprintf(stream, "usage: %s %s\n       ", program.name, program.operands);
  else
    std::fprintf(stream, "usage: ");
  std::fprintf(stream, "%s [--help | --version]\n", program.name);
}

// The status of a command line that names what the program does not know.
inline int refuseArgument(const CommandLine& program, std::string_view argument) {
  std::fprintf(stderr, "%s: unknown argument '%.*s'\n", program.name, static_cast<int>(argument.size()),
               argument.data());
  printUsage(stderr, program);
  return kUsageStatus;
}

// Nothing when the program is to go on with its arguments; otherwise the status with which it ends, having answered.
// A program without operands is refused any argument but these two.
inline std::optional<int> answerCommandLine(int argc, char** argv, const CommandLine& program) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  const bool known = first == "--help" || first == "--version";
  if (known && argc == 2) {
    if (first == "--version") {
      std::printf("%s %s\n", program.name, QUODRA_VERSION);
    } else {
      printUsage(stdout, program);
      std::printf("%s\n\nQD_ROOT names the device root, by default /var/lib/quodra. See %s(8).\n", program.summary,
                  program.name);
    }
    return EXIT_SUCCESS;
  }
  if (known || !*program.operands) return refuseArgument(program, argv[known ? 2 : 1]);
  return std::nullopt;
}

// For a daemon, which takes no operands.
inline std::optional<int> answerCommandLine(int argc, char** argv, const char* name, const char* summary) {
  return answerCommandLine(argc, argv, CommandLine{name, "", summary});
}

}  // namespace quodra::programs
