// The errors of the workspace's own domain.
#pragma once

#include <quodra/Platform/Core/Error.h>

namespace quodra {

// Ties the codes below to one domain: makeError packs an enumerator's number together with this
// domain into a general Error, so SchemeNotDeclared, for example, travels as -106.
inline constexpr ErrorDomain QDApplicationWorkspaceErrorDomain{"QDApplicationWorkspaceErrorDomain"};

enum class WorkspaceError : int {
  SchemeQuotaExceeded = -107,
  SchemeNotDeclared = -106,
  InvalidURL = -105,
  DowngradeFailed = -105,
  RegistrationFailed = -102,
  InstallerFailed = 109,
  InSyncBubble = 110,
  NothingToUninstall = 111,
};

inline Error makeError(WorkspaceError code) { return {QDApplicationWorkspaceErrorDomain, static_cast<int>(code)}; }

}  // namespace quodra
