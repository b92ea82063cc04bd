// The messages that the database layer of a client sends to the daemon.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Database/Registrar.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Database/Units.h>

namespace quodra {

// Units cross as their numbers.
template <std::derived_from<UnitID> Unit>
struct Coding<Unit> {
  static void write(ArchiveWriter& writer, Unit unit) { writer.writeUnsigned(unit.value); }
  static std::optional<Unit> read(const ArchiveItem& item) {
    const std::optional<uint32_t> number = Coding<uint32_t>::read(item);
    return number ? std::optional(Unit(*number)) : std::nullopt;
  }
};

namespace messages {

// To the read service.
inline constexpr Message<Flags<SessionStatus>()> getServerStatus{"getServerStatusWithCompletionHandler:"};
inline constexpr Message<std::tuple<std::shared_ptr<_TWStore>, FSNode>()> getServerStore{
    "getServerStoreWithCompletionHandler:"};
inline constexpr Message<std::optional<Dictionary>(std::string, TypeUnit, std::optional<std::vector<std::string>>)>
    getLocalizationDictionaryForType{
        "getLocalizationDictionaryForTypeWithIdentifier:unit:preferredLocalizations:completionHandler:"};

// To the modify service.
inline constexpr Message<void(UnitID, RegistrationOptions)> unregisterBundleUnit{
    "unregisterBundleUnit:options:completionHandler:"};
inline constexpr Message<ContainerUnit(URL)> registerContainerURL{"registerContainerURL:completionHandler:"};
inline constexpr Message<Data(ContainerUnit)> updateContainerUnit{"updateContainerUnit:completionHandler:"};
inline constexpr Message<void()> resetServerStore{"resetServerStoreWithCompletionHandler:"};

}  // namespace messages
}  // namespace quodra
