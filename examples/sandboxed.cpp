// What a sandboxed application may ask. It runs with a profile that sandboxes it as an application, as an installed
// application runs, and asks what the tour asks. Some questions are answered; the others are refused, which looks like
// an empty answer except in this program's own log: "The registry refused ...". It fails at the first answer that is
// not the one expected.
//
// usage: sandboxed PACKAGES   (PACKAGES holds Sketch.app, which it may not install)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quodra/Type/GXType.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

#include "Narration.h"

using namespace quodra;
using namespace narration;

namespace {

std::string count(const ApplicationProxies& applications) {
  return applications.empty() ? "none (refused: see the log)" : std::to_string(applications.size()) + " applications";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sandboxed PACKAGES\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // so that each refusal in the log follows its question
  const std::string sketch = std::string(argv[1]) + "/Sketch.app";
  auto& workspace = QDApplicationWorkspace::defaultWorkspace();

  // Answered: types, plug-ins and extension points, the process's own proxy, and opening.
  ask("What type has a file whose name ends in .note?");
  const auto note = GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "note", std::nullopt);
  tell(note.value_or("none"));
  expect(note == "com.example.note", "types are answered");

  ask("Open notes://today");
  const Result<> opened = workspace.openURL(*URL::parse("notes://today"));
  tell(opened ? "Notes was started with it" : "failed: " + opened.error().localizedDescription());
  expect(bool(opened), "an application may open a URL");

  // Refused: what others have installed, and who opens what.
  ask("Which applications are installed?");
  const ApplicationProxies installed = workspace.allInstalledApplications();
  tell(count(installed));
  expect(installed.empty(), "the list of applications is refused");

  ask("Who opens notes://today?");
  const ApplicationProxies openers = workspace.applicationsAvailableForOpeningURL(*URL::parse("notes://today"));
  tell(count(openers));
  expect(openers.empty(), "who opens a URL is refused");

  ask("Is Notes installed?");
  const bool isInstalled = workspace.applicationIsInstalled("com.example.notes") ||
                           QDApplicationProxy::applicationProxyForIdentifier("com.example.notes")->isInstalled();
  tell(isInstalled ? "yes" : "no (refused: see the log)");
  expect(!isInstalled, "another application's proxy is refused");

  // Refused as it connects: installing, uninstalling and rebuilding.
  ask("Install Sketch");
  const Result<> install = workspace.installApplication(URL::file(sketch, true));
  tell(install ? "installed" : "failed: " + install.error().localizedDescription());
  expect(install.is(PlatformError::ConnectionInvalidated), "the installer refuses an application as it connects");

  std::printf("\n%s\n", failures ? "The sandbox failed." : "That was all.");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
