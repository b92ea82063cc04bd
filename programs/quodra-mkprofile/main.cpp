// quodra-mkprofile writes the profile of each program that it is given: by default one that may install, uninstall
// and rebuild the registry, with --application that of a sandboxed application.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <programs/CommandLine.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Platform/Core/Errno.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Workspace/DaemonCalls.h>

namespace quodra::programs {
namespace {

constexpr CommandLine kCommandLine{
    "quodra-mkprofile", "[--application] PROGRAM...",
    "Writes the profile of each PROGRAM into the device root: one that may install, uninstall and rebuild the\n"
    "registry, or with --application one of a sandboxed application. Run it as the device root's owner."};

// Grants the installer entitlement as a list of rights and the database one as a plain true. The
// sandbox is left unset, unlike in the profile for --application.
Profile installerProfile() {
  return {
      .entitlements = {{kAllowedInstallerSPIEntitlement, Array{installerRights::kInstall, installerRights::kUninstall}},
                       {kQDUpdateDatabasesEntitlement, true}}};
}

// Reads argv[1] without a check, so argc must be at least 2; main sees to that.
int run(int argc, char** argv) {
  int first = 1;
  // Recognised only as the first argument. Further on, the check for a leading dash refuses it
  // like any other option.
  const bool asApplication = std::string_view(argv[first]) == "--application";
  if (asApplication) ++first;
  // With --application alone, argc and `first` are both 2: no program was named.
  if (first == argc) {
    printUsage(stderr, kCommandLine);
    return kUsageStatus;
  }
  // Every argument is checked before anything is written, so `a -x b` writes no profile, not even
  // that of `a`. A program whose name begins with a dash can be given as `./-x`.
  for (int at = first; at < argc; ++at) {
    if (argv[at][0] == '-') return refuseArgument(kCommandLine, argv[at]);
  }
  const Profile profile = asApplication ? Profile{.sandbox = Sandbox{}} : installerProfile();
  for (int at = first; at < argc; ++at) {
    if (const Result<> written = writeProfile(argv[at], profile); !written) {
      std::fprintf(stderr, "%s: cannot write the profile of %s: %s\n", kCommandLine.name, argv[at],
                   written.error().localizedDescription().c_str());
      if (written.is(Errno::AccessDenied) || written.is(Errno::NotPermitted)) {
        std::fprintf(stderr, "%s: only the owner of the device root %s, or user 0, may write its profiles\n",
                     kCommandLine.name, deviceRoot().c_str());
      }
      // The first failure ends the run. Profiles already written for earlier programs stay.
      return EXIT_FAILURE;
    }
  }
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace quodra::programs

int main(int argc, char** argv) {
  using namespace quodra::programs;
  if (const auto answered = answerCommandLine(argc, argv, kCommandLine)) return *answered;
  if (argc < 2) {
    printUsage(stderr, kCommandLine);
    return kUsageStatus;
  }
  return run(argc, argv);
}
