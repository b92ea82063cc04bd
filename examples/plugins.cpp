// Plug-ins and the extension points they serve. Postcard brings a plug-in for the point com.example.sharing, which the
// device does not know yet; the Sharing framework declares it. The device's owner lays the framework into the device
// and has the running qdd register everything again, which keeps the store and what is installed. Then the point is
// known, and its plug-ins are listed. It fails at the first answer that is not the one expected.
//
// usage: plugins PACKAGES   (PACKAGES holds Postcard.app and Sharing.framework)
//        It runs as the device's owner, with the rights to install and to rebuild.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <quodra/Workspace/PlugIns/QDExtensionPoint.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

#include "Narration.h"

using namespace quodra;
using namespace narration;

namespace {

constexpr std::string_view kPoint = "com.example.sharing";

// The plug-ins of a point are those whose protocol is the point's name; this one's name is its identifier.
KavletProxies pluginsOfThePoint(const QDApplicationWorkspace& workspace) {
  KavletProxies plugins = workspace.pluginsMatchingQuery(Dictionary{{"HYExtensionPointName", kPoint}});
  for (const auto& plugin : plugins) {
    const auto& application = plugin->containingBundle();
    tell(plugin->pluginIdentifier().value_or("?") + ", of " +
         (application ? application->bundleIdentifier().value_or("?") : std::string("no application")));
  }
  if (plugins.empty()) tell("none");
  return plugins;
}

bool isDeclared() {
  const auto point = QDExtensionPoint::extensionPointForIdentifier(kPoint);
  tell(point ? point->identifier() + ", version " + point->version().value_or("none") : "not declared");
  return point != nullptr;
}

Result<> rebuild(QDApplicationWorkspace& workspace) {
  const Result<> rebuilt = workspace._QDPrivateRebuildApplicationDatabasesForSystemApps();
  tell(rebuilt ? "registered again" : "failed: " + rebuilt.error().localizedDescription());
  return rebuilt;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = std::getenv("QD_ROOT");
  if (argc != 2 || !root) {
    std::fprintf(stderr, "usage: QD_ROOT=ROOT plugins PACKAGES\n");
    return 2;
  }
  const std::filesystem::path packages = argv[1];
  const std::filesystem::path framework = std::filesystem::path(root) / "System/Library/Frameworks/Sharing.framework";
  auto& workspace = QDApplicationWorkspace::defaultWorkspace();

  ask("Install Postcard, whose plug-in serves com.example.sharing");
  const Result<> installed = workspace.installApplication(URL::file((packages / "Postcard.app").string(), true));
  tell(installed ? "installed" : "failed: " + installed.error().localizedDescription());
  expect(bool(installed), "Postcard installs");

  ask("Is com.example.sharing declared?");
  expect(!isDeclared(), "no point is declared yet");
  ask("Which plug-ins serve it?");
  expect(pluginsOfThePoint(workspace).empty(), "a plug-in of an unknown point serves nothing");

  ask("Lay Sharing.framework into the device, and have qdd register everything again");
  std::filesystem::copy(packages / "Sharing.framework", framework, std::filesystem::copy_options::recursive);
  expect(bool(rebuild(workspace)), "qdd registers everything again");

  ask("Is com.example.sharing declared now?");
  expect(isDeclared(), "the framework declares the point");
  ask("Which plug-ins serve it now?");
  const KavletProxies plugins = pluginsOfThePoint(workspace);
  expect(plugins.size() == 1 && plugins.front()->pluginIdentifier() == "com.example.postcard.share",
         "Postcard's plug-in serves it");
  expect(!plugins.empty() && plugins.front()->objectForInfoDictionaryKey("Accepts", InfoScope::Attributes).exists(),
         "the plug-in's attributes are there");

  ask("Uninstall Postcard, and take the framework away again");
  expect(bool(workspace.uninstallApplication("com.example.postcard")), "Postcard uninstalls");
  std::filesystem::remove_all(framework);
  expect(bool(rebuild(workspace)), "qdd registers everything again");
  expect(!isDeclared(), "the point went with its framework");

  std::printf("\n%s\n", failures ? "Plug-ins failed." : "That was all.");
  return failures ? EXIT_FAILURE : EXIT_SUCCESS;
}
