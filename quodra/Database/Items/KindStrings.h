// A kind is the short, localized answer to "what is this?": "Folder", "PNG image", "Sketch Document". Readers, as in
// QDDatabase.h. Without preferred localizations the process's own count.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Items/NodeAttributeState.h>

namespace quodra {

// The kind that the flags alone suggest. A document or package is named after the application that handles it.
std::string _QDCopyDefaultKindString(ItemFlags flags, const std::optional<FSNode>& application,
                                     const std::optional<Localizations>& preferredLocalizations);

enum class UseCreator : bool { No, Yes };

// The kind of an item that is only described. It opens its own context. BadParameter without an extension, a MIME type
// or a type code.
Result<std::string> _QDCopyKindStringForTypeInfoCommon(
    const TypeInfo& info, UseCreator useCreator,
    const std::optional<Localizations>& preferredLocalizations = std::nullopt);

// The attributes kQDItemDisplayKind and kQDItemDisplayKindLocalizationDictionary.
std::string displayKind(QDNodeAttributeStateCache& state);
Dictionary displayKindLocalizations(QDNodeAttributeStateCache& state);

}  // namespace quodra
