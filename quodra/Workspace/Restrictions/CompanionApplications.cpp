#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Restrictions/CompanionApplications.h>

namespace quodra {
namespace {

std::optional<std::string> registeredCounterpartOf(const std::string& companion) {
  const auto application = QDApplicationProxy::applicationProxyForCompanionIdentifier(companion);
  return application ? application->applicationIdentifier() : std::nullopt;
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
