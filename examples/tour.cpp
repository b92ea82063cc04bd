// A short walk through the registry, as a client sees it. It prints each question and the answer, and fails at the
// first answer that is not the one the sample device should give.
//
// usage: tour PACKAGES   (PACKAGES holds Sketch.app, an application to install)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

#include "Narration.h"

using namespace quodra;
using namespace narration;

namespace {

// A missing identifier or name shows as "?", and a missing version as nothing. An application with
// neither name nor version thus prints its identifier, two spaces, "?" and a trailing space.
std::string describe(const QDApplicationProxy& application) {
  return application.bundleIdentifier().value_or("?") + "  " + application.localizedName().value_or("?") + " " +
         application.shortVersionString().value_or("");
}

// Prints as it searches, so a call inside expect() puts the answers on the screen before any
// FAILED line. An application without an identifier never matches, because an empty optional
// differs from every string.
bool lists(const ApplicationProxies& applications, std::string_view identifier) {
  for (const auto& application : applications) {
    tell(describe(*application));
    if (application->bundleIdentifier() == identifier) return true;
  }
  // An empty list gets a line of its own, so that a question is never left without an answer under
  // it.
  if (applications.empty()) tell("none");
  return false;
}

// Asks by file name alone. The tour never creates a file called picture.png, so these answers
// cannot rest on a file's contents.
ApplicationProxies whoOpens(const QDApplicationWorkspace& workspace, const char* fileName) {
  const auto document = QDDocumentProxy::documentProxyForName(fileName);
  return workspace.applicationsAvailableForOpeningDocument(*document);
}

// A file to open, in the temporary folder.
std::string writePicture() {
  // The process number keeps tours that run at the same time from sharing a file. With TMPDIR
  // unset and process 4321, the path is /tmp/picture-4321.png.
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder ? folder : "/tmp") + "/picture-" + std::to_string(getpid()) + ".png";
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    // These are the first six bytes of the eight-byte PNG signature. The file is opened as binary
    // so that "\r\n" is written as it stands.
    std::fputs("\x89PNG\r\n", file);
    std::fclose(file);
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 marks a wrong call, apart from the EXIT_FAILURE of a tour whose answers were wrong.
  if (argc != 2) {
    std::fprintf(stderr, "usage: tour PACKAGES\n");
    return 2;
  }
  const std::string sketch = std::string(argv[1]) + "/Sketch.app";
  auto& workspace = QDApplicationWorkspace::defaultWorkspace();

  ask("Which applications are installed?");
  const ApplicationProxies installed = workspace.allInstalledApplications();
  // expect() only counts a failure and returns, so the later questions are still asked after a
  // wrong answer.
  expect(lists(installed, "com.example.notes"), "Notes is installed");

  ask("What type has a file whose name ends in .note?");
  const auto note = GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "note", std::nullopt);
  tell(note.value_or("none"));
  // The optional is compared as a whole: when no type was found it is simply unequal, and nothing
  // empty is dereferenced.
  expect(note == "com.example.note", "the type that Notes declares");
  tell("described as \"" + GXTypeCopyDescription(note.value_or("")).value_or("") + "\", and it is " +
       (GXTypeConformsTo(note.value_or(""), "public.text") ? "" : "not ") + "text");

  ask("Who opens notes://today?");
  expect(lists(workspace.applicationsAvailableForOpeningURL(*URL::parse("notes://today")), "com.example.notes"),
         "Notes opens its own scheme");

  ask("Open notes://today");
  const Result<> opened = workspace.openURL(*URL::parse("notes://today"));
  tell(opened ? "Notes was started with it" : "failed: " + opened.error().localizedDescription());
  expect(bool(opened), "Notes opens its own scheme");

  ask("Who opens picture.png?");
  // This has to be asked before the installation below. If Sketch were still there from an earlier
  // run, the expectation would fail.
  expect(!lists(whoOpens(workspace, "picture.png"), "com.example.sketch"), "nothing installed opens pictures yet");

  ask("Install Sketch, which edits pictures");
  const Result<> install = workspace.installApplication(URL::file(sketch, true), {}, [](const Dictionary& report) {
    // The test is whether the report holds a number, not whether that number is above zero: 0
    // prints as "0%", and a report without a percentage prints nothing.
    if (const auto percent = report[QDPercentCompleteKey].integer()) tell(std::to_string(*percent) + "%");
  });
  tell(install ? "installed" : "failed: " + install.error().localizedDescription());
  expect(bool(install), "Sketch installs");

  ask("Who opens picture.png now?");
  expect(lists(whoOpens(workspace, "picture.png"), "com.example.sketch"), "Sketch opens pictures");

  ask("Open picture.png");
  // Unlike the questions about picture.png, opening needs a real file, which is removed only after
  // run() has returned.
  const std::string picture = writePicture();
  const Result<> shown = workspace.operationToOpenResource({.resource = URL::file(picture)})->run();
  tell(shown ? "a copy went to Sketch's inbox, and Sketch was started with it"
             : "failed: " + shown.error().localizedDescription());
  expect(bool(shown), "Sketch opens the picture");
  std::remove(picture.c_str());

  ask("Uninstall Sketch");
  const auto uninstall = workspace.uninstallApplication("com.example.sketch");
  tell(uninstall ? "uninstalled" : "failed: " + uninstall.error().localizedDescription());
  // Success alone is not enough, as the result also carries an outcome. The check before the &&
  // keeps a failed result from being dereferenced.
  expect(uninstall && *uninstall == UninstallOutcome::Uninstalled, "Sketch uninstalls");
  // Asks the registry afresh instead of relying on the outcome. Sketch has to be gone for the next
  // tour to find that nothing opens pictures.
  expect(!QDApplicationProxy::applicationProxyForIdentifier("com.example.sketch")->isInstalled(), "Sketch is gone");

  std::printf("\n%s\n", failures ? "The tour failed." : "That was the tour.");
  // The count itself is not returned, since an exit status keeps only eight bits and 256 failures
  // would read as success.
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
