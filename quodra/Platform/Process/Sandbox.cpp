/*
 * Judges paths and service names against a sandbox's lists, and keeps the process-wide list of
 * folders that consumed extensions open for reading. A path first goes through placeOf(), which
 * gives its real form or nothing, and nothing means refusal. The directories are resolved anew at
 * each question, so links in them count as they stand then. Sandbox::allows() does not consult the
 * consumed list; a caller that wants both answers asks both functions.
 */
#include <fnmatch.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Process/Sandbox.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kSystemDirectory = "/System";
constexpr std::string_view kReadExtensionPrefix = "read:";

// An empty directory holds nothing, so an unset container grants no path.
bool liesIn(const std::string& realPath, const std::string& directory) {
  return !directory.empty() && pathRelativeTo(realPath, resolvedPath(directory));
}

bool liesInAny(const std::string& realPath, const std::vector<std::string>& directories) {
  return std::any_of(directories.begin(), directories.end(), [&](const auto& each) { return liesIn(realPath, each); });
}

// With no flags, "*" also matches dots and slashes: "*.modifydb" covers "a.b.modifydb".
bool matchesAny(const std::string& name, const std::vector<std::string>& patterns) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0; });
}

// Nothing for a path whose place cannot be told: a ".." is left only where it follows something that does not exist.
std::optional<std::string> placeOf(const std::string& path) {
  // An embedded null is refused because system calls would stop there and see another, shorter
  // path.
  if (!path.starts_with('/') || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return std::nullopt;
  std::string realPath = resolvedPath(path);
  // The added slash lets a final ".." be found too, as in "/a/missing/..".
  if ((realPath + "/").find("/../") != std::string::npos) return std::nullopt;
  return realPath;
}

struct ConsumedExtensions {
  std::mutex mutex;
  std::vector<std::string> readablePaths;
};

ConsumedExtensions& consumed() {
  // Never destroyed, so threads that still run during exit can use it.
  static auto& consumed = *new ConsumedExtensions;
  return consumed;
}

}  // namespace

bool Sandbox::allows(FileOperation operation, const std::string& path) const {
  const auto place = placeOf(path);
  if (!place) return false;
  if (liesIn(*place, container) || liesInAny(*place, writablePaths)) return true;
  // Reading data and reading metadata are judged alike from here on.
  if (operation == FileOperation::WriteData) return false;
  return liesInAny(*place, readablePaths) || liesIn(*place, devicePath(kSystemDirectory));
}

bool Sandbox::allowsService(std::string_view name) const {
  const std::string text(name);
  return matchesAny(text, allowedServices) || !matchesAny(text, deniedServices);
}

std::string issueSandboxReadExtension(const std::string& path) { return std::string(kReadExtensionPrefix) + path; }

std::optional<int64_t> consumeSandboxExtension(std::string_view extension) {
  if (!extension.starts_with(kReadExtensionPrefix)) return std::nullopt;
  const std::lock_guard lock(consumed().mutex);
  consumed().readablePaths.emplace_back(extension.substr(kReadExtensionPrefix.size()));
  // The handle is the list's length after the addition: 1, then 2. Nothing is removed, so no
  // handle repeats.
  return static_cast<int64_t>(consumed().readablePaths.size());
}

bool consumedSandboxExtensionsAllow(FileOperation operation, const std::string& path) {
  if (operation == FileOperation::WriteData) return false;
  const auto place = placeOf(path);
  const std::lock_guard lock(consumed().mutex);
  return place && liesInAny(*place, consumed().readablePaths);
}

void reportSandboxViolation(std::string_view operation) {
  const auto self = ProcessIdentity::current();
  if (!self->isSandboxed()) return;
  QD_LOG_ERROR(kPlatformLog, "Sandbox: %{public}@ (%d) tried %{public}@", processName(), self->processID(), operation);
}

}  // namespace quodra
