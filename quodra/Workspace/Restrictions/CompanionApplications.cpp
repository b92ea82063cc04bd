#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Workspace/Restrictions/CompanionApplications.h>

namespace quodra {
namespace {

std::optional<std::string> registeredCounterpartOf(const std::string& companion) {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  const auto unit = _QDBundleFindWithInfo(*context, {.identifier = companion, .match = IdentifierMatch::Companion});
  return unit ? copyString(context->db(), _QDBundleGet(context->db(), *unit)->exactIdentifier) : std::nullopt;
}

}  // namespace

const Dictionary& companionApplicationMap() {
  static const auto& map =
      *new Dictionary(readDictionaryFile(devicePath(kCompanionApplicationsPath)).value_or(Dictionary()));
  return map;
}

std::vector<std::string> _QDResolveIdentifier(const std::string& identifier) {
  if (const Value& counterparts = companionApplicationMap()[identifier]; counterparts.array()) {
    return counterparts.strings();
  }
  if (auto counterpart = asDatabaseReader([&] { return registeredCounterpartOf(identifier); })) return {*counterpart};
  return {};
}

IdentifierSet _QDResolveIdentifiers(const IdentifierSet& identifiers, Unresolved unresolved) {
  IdentifierSet resolved;
  for (const std::string& identifier : identifiers) {
    const std::vector<std::string> counterparts = _QDResolveIdentifier(identifier);
    resolved.insert(counterparts.begin(), counterparts.end());
    if (counterparts.empty() && unresolved == Unresolved::Keep) resolved.insert(identifier);
  }
  return resolved;
}

}  // namespace quodra
