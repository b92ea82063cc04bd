#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/Locations.h>
#include <tests/Support/TemporaryDevice.h>

namespace quodra::test {

namespace fs = std::filesystem;

// Names the scratch folder of the device that the process uses, for the processes that it starts.
constexpr const char* kScratchVariable = "QD_TEST_SCRATCH";

// A test program that a test starts again makes its device in that test's scratch folder, which goes with the test's
// own device: so nothing is left behind when the program is stopped on purpose, and its destructors do not run.
fs::path parentFolder() {
  const char* scratch = std::getenv(kScratchVariable);
  return fs::canonical(scratch && fs::is_directory(scratch) ? fs::path(scratch) : fs::temp_directory_path());
}

TemporaryDevice::TemporaryDevice() : _folder(parentFolder() / "quodra-XXXXXX") {
  ::umask(022);
  QD_ASSERT(::mkdtemp(_folder.data()), "Cannot make %@: %m", _folder);
  ::chmod(_folder.c_str(), 0755);  // Some tests have clients of another user.
  const std::string root = _folder + "/root";
  const fs::path shipped = sourcePath("device");
  fs::create_directory(root);
  fs::create_directory(_folder + "/scratch");
  // Entry by entry, so that the modes are the same whatever they are in the source tree.
  for (const auto& entry : fs::recursive_directory_iterator(shipped)) {
    const fs::path copy = root / entry.path().lexically_relative(shipped);
    if (entry.is_directory()) {
      fs::create_directory(copy);
    } else {
      fs::copy_file(entry, copy);
      ::chmod(copy.c_str(), (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none ? 0755 : 0644);
    }
  }
  ::setenv("QD_ROOT", root.c_str(), true);
  ::setenv(kScratchVariable, (_folder + "/scratch").c_str(), true);
}

TemporaryDevice::~TemporaryDevice() {
  std::error_code ignored;
  fs::remove_all(_folder, ignored);
}

std::string scratchPath(std::string_view relative) {
  const std::string_view folder = deletingLastPathComponent(std::getenv("QD_ROOT"));
  return appendingPathComponent(appendingPathComponent(folder, "scratch"), relative);
}

}  // namespace quodra::test
