#include <algorithm>

#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/Grants.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

constexpr std::string_view kEveryIdentifier = "*";

Result<> checkNotShipped(const PackagedBundle& bundle) {
  if (!QD_TRY(isShippedIdentifier(bundle.identifier))) return {};
  return fail(Errno::Exists, format("%@ ships with the device and cannot be replaced.", bundle.identifier));
}

// Many of the registry's lookups ignore case, and would take the one for the other.
Result<> checkNoOtherSpelling(const std::string& identifier) {
  for (const std::string& installed : QD_TRY(listDirectory(devicePath(kBundleContainersDirectory)))) {
    if (installed != identifier && equalIgnoringASCIICase(installed, identifier))
      return fail(Errno::Exists, format("%@ cannot be installed beside %@.", identifier, installed));
  }
  return {};
}

// A first word of ten characters reads as a team's prefix, which would let "ABCDEFGHIJ.com.example.bank" pass for the
// bank. Such an identifier gets a prefix that no team has.
std::string applicationIdentifierFor(const std::string& identifier) {
  constexpr std::string_view kNoTeam = "----------.";
  return identifier.find('.') == kNoTeam.find('.') ? std::string(kNoTeam) + identifier : identifier;
}

}  // namespace

Result<> checkIdentifiersAreAvailable(const Package& package) {
  QD_TRY(checkNotShipped(package.application));
  for (const PackagedBundle& plugIn : package.plugIns) QD_TRY(checkNotShipped(plugIn));
  return checkNoOtherSpelling(package.application.identifier);
}

std::string_view grantedType(const PackagedBundle& application) {
  const std::vector<std::string> system = deviceSetting(kSystemApplicationsSetting).strings();
  return std::ranges::count(system, application.identifier) != 0 ? itemTypes::kSystem : itemTypes::kUser;
}

Dictionary grantedEntitlements(const PackagedBundle& bundle) {
  const Value allowed = deviceSetting(kAllowedEntitlementsSetting);
  Dictionary granted;
  for (const std::string_view holder : {kEveryIdentifier, std::string_view(bundle.identifier)}) {
    for (const std::string& name : allowed[holder].strings()) granted.set(name, bundle.requestedEntitlements[name]);
  }
  granted.set(kApplicationIdentifierEntitlement, applicationIdentifierFor(bundle.identifier));
  return granted;
}

}  // namespace quodra
