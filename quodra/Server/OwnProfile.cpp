#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Server/OwnProfile.h>

namespace quodra {
namespace {

Dictionary ownEntitlements() { return {{kAllowedInstallerSPIEntitlement, Array{installerRights::kUninstall}}}; }

}  // namespace

Result<> writeOwnProfile() {
  const std::optional<std::string> executable = QD_TRY(ProcessIdentity::reloadCurrent())->executablePath();
  if (!executable) return fail(Status::ProcessUnavailable);

  const std::optional<Profile> stored = QD_TRY(readProfile(*executable));
  Profile wanted{.entitlements = stored ? stored->entitlements : Dictionary(), .isPlatformBinary = true};
  wanted.entitlements.merge(ownEntitlements());
  if (stored == wanted) return {};

  QD_TRY(writeProfile(*executable, wanted));
  return ProcessIdentity::reloadCurrent().status();
}

}  // namespace quodra
