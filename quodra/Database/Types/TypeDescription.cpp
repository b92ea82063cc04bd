/*
 * Finds the description of a type in the wanted languages. The languages are settled first; then a
 * sandboxed process with a server asks the daemon, and any other process reads its own database as
 * a reader. Both ways give a dictionary, from which the single best text is taken under one fixed
 * key.
 */
#include <quodra/Base/Entitlements.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeDescription.h>

namespace quodra {
namespace {

using Languages = std::optional<Localizations>;

constexpr std::string_view kBestTextKey = "";

std::optional<Dictionary> readLocalizations(std::string_view identifier, TypeUnit unit, const Languages& languages) {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  QDDatabase& db = context->db();

  const StringRef name = _QDDatabaseGetStringForRBString(db, identifier, Fold::Yes);
  const GXTypeData* type = _GXTypeGet(db, unit);
  // The unit may be stale and by now hold another type, so it counts only if its identifier is the
  // one asked for; otherwise the active type of that name is used. Both names are references into
  // the same store, so comparing them is enough.
  if (!type || type->identifier != name) type = _GXGetActiveTypeForIdentifier(db, name).record;
  const std::optional<std::string> description = type ? copyString(db, type->description) : std::nullopt;
  if (!description) return std::nullopt;

  const SharedLocalizer localizer = _QDBundleGetLocalizer(db, type->bundle, type->libraryDelegate);
  if (!localizer) return std::nullopt;
  // Without languages the whole dictionary is returned; with them a single entry, which falls back
  // to the unlocalized description.
  if (!languages) return localizer->localizedStringDictionaryWithString(*description, description);
  return Dictionary{
      {kBestTextKey, localizer->localizedStringWithString(*description, languages).value_or(*description)}};
}

}  // namespace

std::optional<Dictionary> localizationDictionaryForType(std::string_view identifier, TypeUnit unit,
                                                        const Languages& preferredLocalizations) {
  // No unit means no answer, even if the identifier alone would lead to a type.
  if (!unit) return std::nullopt;
  if (_QDDefaults::sharedInstance().hasServer() && _QDIsCurrentProcessSandboxed()) {
    // A failed call and an answer of nothing look the same to the caller.
    return _QDDReadService
        .call(messages::getLocalizationDictionaryForType, std::string(identifier), unit, preferredLocalizations)
        .value_or(std::nullopt);
  }
  return asDatabaseReader([&] { return readLocalizations(identifier, unit, preferredLocalizations); });
}

std::optional<std::string> localizedDescriptionOfType(std::string_view identifier, TypeUnit unit,
                                                      const Languages& preferredLocalizations) {
  const Languages languages =
      preferredLocalizations ? preferredLocalizations : _QDDefaults::sharedInstance().preferredLocalizations();
  // Going on without languages would ask for the whole dictionary instead of one best text.
  if (!languages) return std::nullopt;
  const std::optional<Dictionary> texts = localizationDictionaryForType(identifier, unit, languages);
  return texts ? (*texts)[kBestTextKey].copyString() : std::nullopt;
}

}  // namespace quodra
