/*
 * Answers questions about the current user's database and passes the extension preference through
 * to the display name code. Functions that read the database open a context for the call and turn
 * a failure to open it into an absent value. The kernel's extension list is asked of the daemon
 * first and falls back to this process's own database.
 */
#include <cstdio>

#include <quodra/Base/Logs.h>
#include <quodra/Database/Items/DisplayNameConstructor.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Process/CurrentProcess.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Functions/DatabaseFunctions.h>

namespace quodra {
namespace {

constexpr std::string_view kDatabaseChangeNotificationPrefix = "com.zorvel.Quodra.DatabaseChange";

std::optional<std::vector<std::string>> unlessEmpty(std::vector<std::string> extensions) {
  if (extensions.empty()) return std::nullopt;
  return extensions;
}

}  // namespace

Result<> _QDSaveAndRefresh() { return fail(Status::Unimplemented); }

std::string _QDCreateDatabaseChangeNotificationNameForCurrentUser() {
  // For effective user id 501 the name ends in ".501", so each user has a name of their own.
  return format("%@.%d", kDatabaseChangeNotificationPrefix, effectiveUserID());
}

std::optional<std::string> _QDDatabaseCopyPathForCurrentUser() {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  const std::optional<FSNode>& node = _QDDatabaseGetNode(context->db());
  // A database without a node becomes NoValue, so that it and a failed path conversion share the
  // exit below.
  const Result<std::string> path = node ? node->getFileSystemRepresentation() : fail(Status::NoValue);
  if (!path) {
    std::printf("Failed to get the path to the database\n");
    return std::nullopt;
  }
  return *path;
}

bool _QDGetShowAllExtensionsPreference() { return _QDDisplayNameConstructor::showAllExtensions(); }

void _QDSetShowAllExtensionsPreference(bool showAll) { _QDDisplayNameConstructor::setShowAllExtensions(showAll); }

std::optional<std::vector<std::string>> _QDCreatePackageExtensionsArray() {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  return unlessEmpty(_QDCopyPackageExtensions(*context));
}

std::optional<std::vector<std::string>> _QDCopyKernelPackageExtensions() {
  if (!_QDCurrentProcessMayMapDatabase()) complainIfMayNotMapDatabase();
  // An answer from the daemon is returned even when it is empty. Only the fallback turns an empty
  // list into nothing.
  if (Result<std::vector<std::string>> answer = _QDDReadService.call(messages::getKernelPackageExtensions)) {
    return *std::move(answer);
  }
  return _QDCreatePackageExtensionsArray();
}

}  // namespace quodra
