// Applications for tests that record how they were started, and reading those records back.
#pragma once

#include <algorithm>

#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <tests/Server/Registry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {

// An application whose executable keeps the options file of each start in the scratch folder "launched/<name>",
// named so that the earlier sort first.
inline BundleBuilder recordingApp(std::string_view name) {
  const std::string folder = putDirectory(format("launched/%@", name));
  const std::string script =
      "#!/bin/sh\nname=$(date +%s%N)-$$\n"
      "cp \"$" +
      std::string(kLaunchOptionsVariable) + "\" \"" + folder +
      "/.$name\" && "
      "mv \"" +
      folder + "/.$name\" \"" + folder + "/$name.plist\"\n";
  return app(name).executable(script);
}

inline std::vector<Dictionary> launchesOf(std::string_view name) {
  std::vector<Dictionary> launches;
  const std::string folder = scratchPath(format("launched/%@", name));
  std::vector<std::string> files = listDirectory(folder).value_or(std::vector<std::string>());
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    if (!file.starts_with('.')) launches.push_back(must(readDictionaryFile(folder + "/" + file)));
  }
  return launches;
}

// Waits for the application's n-th start and answers its options.
inline Dictionary launchOf(std::string_view name, size_t count = 1) {
  EXPECT_TRUE(eventually([&] { return launchesOf(name).size() >= count; })) << name << " was not started";
  const std::vector<Dictionary> launches = launchesOf(name);
  return launches.size() >= count ? launches.back() : Dictionary();
}

}  // namespace quodra::test
