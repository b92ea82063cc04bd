#include <algorithm>
#include <cstdio>

#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Type/GXType.h>
#include <quodra/Type/TypeQuery.h>

namespace quodra {
namespace {

using Identifiers = std::vector<std::string>;

// The frequent questions are put to the records themselves, which takes no query, no type object and no allocation.
// Without a database the answer is the empty one.
template <class Read>
auto readDatabase(Read read) {
  using Answer = std::invoke_result_t<Read, const QDDatabase&>;
  return asDatabaseReader([&] {
    const Result<QDContext> context = _QDContextInit();
    return context ? read(context->db()) : Answer();
  });
}

// Null unless the type is declared.
SharedType declaredType(std::string_view identifier) {
  const SharedType type = _GXTypeIdentifierIsDeclarable(identifier) ? resolvedType(identifier) : nullptr;
  return type && type->isDeclared() ? type : nullptr;
}

SharedType bestTypeForTag(std::string_view tagClass, std::string_view tag, std::optional<std::string_view> ancestor) {
  const std::vector<SharedType> types = _GXTypeQuery::typeQueryWithTag(tag, tagClass, ancestor, 1)->resolve();
  return types.empty() ? nullptr : types.front();
}

FoundType bestRecordForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag,
                           std::optional<std::string_view> ancestor) {
  const TypeUnit unit = ancestor ? _GXGetActiveTypeForRBStringIdentifier(db, *ancestor).unit : TypeUnit();
  return ancestor && !unit ? FoundType() : _GXTypeGetActiveIdentifierForTag(db, tagClass, tag, unit);
}

bool isExtensionOf(std::string_view extension, const _GXType& type) {
  for (const std::string& tag : type.tagsWithClass(kGXTagClassFilenameExtension)) {
    if (equalIgnoringCase(tag, extension)) return true;
  }
  const SharedType descendant = bestTypeForTag(kGXTagClassFilenameExtension, extension, type.identifier());
  return descendant && descendant->isDeclared();
}

// Any bundle may declare tags and anybody make a dynamic identifier, so one that would turn a name into a path is
// passed over.
std::optional<std::string> usableExtension(const _GXType& type) {
  for (std::string& tag : type.tagsWithClass(kGXTagClassFilenameExtension)) {
    if (isSinglePathComponent("name." + tag)) return std::move(tag);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GXTypeCreatePreferredIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                                 std::optional<std::string_view> conformingTo) {
  if (!_QDCurrentProcessMayMapDatabase()) {
    const SharedType type = bestTypeForTag(tagClass, tag, conformingTo);
    return type ? std::optional(type->identifier()) : std::nullopt;
  }
  return readDatabase([&](const QDDatabase& db) -> std::optional<std::string> {
    if (!conformingTo) {
      if (FoundIdentifier type = rememberedIdentifierForTag(db, tagClass, tag); type.found)
        return std::move(type.identifier);
    } else if (const FoundType type = bestRecordForTag(db, tagClass, tag, conformingTo)) {
      return copyString(db, type->identifier);
    }
    return _GXTypeCreateDynamicIdentifierForTag(tagClass, tag, conformingTo);
  });
}

Identifiers GXTypeCreateAllIdentifiersForTag(std::string_view tagClass, std::string_view tag,
                                             std::optional<std::string_view> conformingTo) {
  return _GXTypeQuery::typeQueryWithTag(tag, tagClass, conformingTo)->copyIdentifiers();
}

std::string _GXTypeCreateDynamicIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                 std::optional<std::string_view> conformingTo) {
  const bool ignoresCase = GXTypeConformsTo(tagClass, kGXTypeCaseInsensitiveText);
  return _GXTypeCreateDynamicIdentifierForTag(tagClass, tag, ignoresCase ? TagCase::Insensitive : TagCase::Sensitive,
                                              conformingTo);
}

std::optional<std::string> GXTypeCopyPreferredTagWithClass(std::string_view identifier, std::string_view tagClass) {
  std::vector<std::string> tags = GXTypeCopyAllTagsWithClass(identifier, tagClass);
  return tags.empty() ? std::nullopt : std::optional(std::move(tags.front()));
}

std::vector<std::string> GXTypeCopyAllTagsWithClass(std::string_view identifier, std::string_view tagClass) {
  const SharedType type = resolvedType(identifier);
  return type ? type->tagsWithClass(tagClass) : std::vector<std::string>();
}

Identifiers _GXTypeCopyDynamicIdentifiersForTags(std::string_view identifier) {
  if (_GXTypeIdentifierIsDynamic(identifier)) return {std::string(identifier)};
  const SharedType type = resolvedType(identifier);
  if (!type) return {};

  std::optional<std::string_view> base;
  for (const std::string_view candidate : {kGXTypeData, kGXTypePackage, kGXTypeFolder}) {
    if (!base && type->conformsToTypeIdentifier(candidate)) base = candidate;
  }
  std::set<std::string> identifiers;
  for (const auto& [tagClass, tags] : type->tagSpecification()) {
    for (const std::string& tag : tags) identifiers.insert(_GXTypeCreateDynamicIdentifierForTag(tagClass, tag, base));
  }
  return {identifiers.begin(), identifiers.end()};
}

std::string _GXTypeCreateSuggestedFilename(std::string_view name, std::string_view identifier) {
  const SharedType type = resolvedType(identifier);
  const std::string_view current = pathExtension(name);
  if (!type || (!current.empty() && isExtensionOf(current, *type))) return std::string(name);

  std::optional<std::string> extension = usableExtension(*type);
  if (!extension) {
    type->_enumerateParentTypes([&](const _GXType& ancestor) {
      extension = usableExtension(ancestor);
      return extension ? Visit::Stop : Visit::Continue;
    });
  }
  return !extension || *extension == current ? std::string(name) : std::string(name) + "." + *extension;
}

bool GXTypeConformsTo(std::string_view identifier, std::string_view ancestor) {
  if (GXTypeEqual(identifier, ancestor)) return true;
  if (!_QDCurrentProcessMayMapDatabase() || _GXTypeIdentifierIsDynamic(identifier)) {
    const SharedType type = resolvedType(identifier);
    return type && type->conformsToTypeIdentifier(ancestor);
  }
  // What is invalid has no record, so there is no need to look at the text.
  return readDatabase([&](const QDDatabase& db) { return rememberedConformance(db, identifier, ancestor); });
}

Identifiers GXTypeCopyParentIdentifiers(std::string_view identifier) {
  const SharedType type = resolvedType(identifier);
  return type ? type->parentIdentifiers() : Identifiers();
}

Identifiers GXTypeCopyChildIdentifiers(std::string_view identifier) {
  return _GXTypeQuery::typeQueryWithDescendantsOfIdentifier(identifier)->copyIdentifiers();
}

Pedigree _GXTypeCopyPedigreeSet(std::string_view identifier) {
  const SharedType type = resolvedType(identifier);
  return type ? type->_pedigree() : Pedigree();
}

Identifiers _GXTypeCopyPedigree(std::string_view identifier) {
  if (!_GXTypeIdentifierIsValid(identifier)) return {std::string(identifier)};
  const SharedType type = resolvedType(identifier);
  if (!type || (type->isDynamic() && type->_pedigree().size() == 1)) return {};

  Pedigree unplaced = type->_pedigree();
  unplaced.erase(type->identifier());
  _GXTypePrecachePropertiesOfIdentifiers(Identifiers(unplaced.begin(), unplaced.end()));

  Identifiers ordered{type->identifier()};
  for (size_t next = 0; next < ordered.size() && !unplaced.empty(); ++next) {
    for (std::string& parent : next == 0 ? type->parentIdentifiers() : GXTypeCopyParentIdentifiers(ordered[next])) {
      if (!unplaced.contains(parent)) parent = asciiLowercased(parent);
      if (unplaced.erase(parent)) ordered.push_back(std::move(parent));
    }
  }
  // Some are left only if the registry has changed meanwhile.
  ordered.insert(ordered.end(), unplaced.begin(), unplaced.end());
  return ordered;
}

GXTypeStatus _GXTypeGetStatus(std::string_view identifier) {
  if (!_GXTypeIdentifierIsValid(identifier)) return GXTypeStatus::Invalid;
  if (_GXTypeIdentifierIsDynamic(identifier)) return GXTypeStatus::Dynamic;
  return GXTypeIsDeclared(identifier) ? GXTypeStatus::Declared : GXTypeStatus::Undeclared;
}

bool GXTypeIsDeclared(std::string_view identifier) { return declaredType(identifier) != nullptr; }

bool _GXTypeIsWildcard(std::string_view identifier) {
  const SharedType type = declaredType(identifier);
  return type && type->_isWildcard();
}

std::optional<std::string> GXTypeCopyDescription(std::string_view identifier) {
  const SharedType type = declaredType(identifier);
  return type ? type->localizedDescription() : std::nullopt;
}

std::optional<Dictionary> _GXTypeCopyDescriptionLocalizationDictionary(std::string_view identifier) {
  const SharedType type = declaredType(identifier);
  return type ? type->_localizedDescriptionDictionary() : std::nullopt;
}

std::optional<Dictionary> GXTypeCopyDeclaration(std::string_view identifier) {
  const SharedType type = declaredType(identifier);
  return type ? std::optional(type->declaration()) : std::nullopt;
}

std::optional<URL> GXTypeCopyDeclaringBundleURL(std::string_view identifier) {
  const SharedType type = declaredType(identifier);
  return type ? type->declaringBundleURL() : std::nullopt;
}

Identifiers _GXCopyDeclaredTypeIdentifiers() {
  return _GXTypeQuery::typeQueryForAllDeclaredIdentifiers()->copyIdentifiers();
}

void _GXTypePrecachePropertiesOfIdentifiers(std::span<const std::string> identifiers) {
  if (_QDCurrentProcessMayMapDatabase()) return;
  std::vector<SharedQuery> queries;
  for (const std::string& identifier : identifiers) {
    // An invalid one would fail them all.
    if (_GXTypeIdentifierIsValid(identifier)) queries.push_back(_GXTypeQuery::typeQueryWithIdentifier(identifier));
  }
  _QDQueryContext::defaultContext().resolveQueries(queries, QueryCachingStrategy::UseCache).ignore();
}

std::string _QDCreateDeviceTypeIdentifierWithModelCode(std::optional<std::string_view> modelCode) {
  return _QDCreateDeviceTypeIdentifierWithModelCodeAndColorComponents(modelCode, std::nullopt);
}

std::string _QDCreateDeviceTypeIdentifierWithModelCodeAndColorComponents(std::optional<std::string_view> modelCode,
                                                                         std::optional<EnclosureColor> color) {
  return asDatabaseReader([&] {
    const Result<QDContext> context = _QDContextInit();
    return deviceTypeIdentifier(modelCode, color, [&](std::string_view tag) -> std::optional<std::string> {
      if (!context) return std::nullopt;
      const FoundType type = bestRecordForTag(context->db(), kGXTagClassDeviceModelCode, tag, kGXTypeDevice);
      return type ? copyString(context->db(), type->identifier) : std::nullopt;
    });
  });
}

void GXTypeShow(const Value& value) { std::fprintf(stderr, "%s\n", value.description().c_str()); }

}  // namespace quodra
