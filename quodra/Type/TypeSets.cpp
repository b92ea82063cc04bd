/*
 * Expands sets of type identifiers to their ancestors or descendants, and collects the tags that a
 * set carries. Both expansions run through one routine and differ only in the search passed to it.
 * Dynamic identifiers are decoded from their own text, while others are looked up by their active
 * declaration.
 */
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Type/GXType.h>
#include <quodra/Type/TypeSets.h>

namespace quodra {
namespace {

using Search = FoundType (*)(const QDDatabase&, TypeUnit, TypeSearchProcedure);

void addRelatives(const QDDatabase& db, const std::string& identifier, Search search, TypeSet& related) {
  // Added before the search, so an identifier that nothing declares still appears in the result.
  related.insert(identifier);
  search(db, _GXGetActiveTypeForRBStringIdentifier(db, identifier).unit, [&](FoundType relative) {
    if (auto name = copyString(db, relative->identifier)) related.insert(std::move(*name));
    // False means "not the one sought", so the search runs through all relatives; its own result
    // is not used.
    return false;
  });
}

TypeSet _GXTypeSetCopyRelatedTypeSet(const QDDatabase& db, const TypeSet& types, Search search) {
  TypeSet related;
  for (const std::string& identifier : types) {
    if (!_GXTypeIdentifierIsDynamic(identifier)) {
      addRelatives(db, identifier, search, related);
      continue;
    }
    // The dynamic identifier itself stays out of the result; its parents go in, together with
    // their relatives.
    for (const std::string& parent : _GXDynamicCopyParentIdentifiers(identifier))
      addRelatives(db, parent, search, related);
  }
  return related;
}

std::vector<std::string> tagsOf(const QDDatabase& db, const std::string& identifier, std::string_view tagClass) {
  std::vector<std::string> tags;
  if (_GXTypeIdentifierIsDynamic(identifier)) {
    for (DynamicValue& tag : _GXDynamicValuesSearch(identifier, DynamicTermKind::Tag, asciiLowercased(tagClass)))
      tags.push_back(std::move(tag.value));
    return tags;
  }
  const FoundType type = _GXGetActiveTypeForRBStringIdentifier(db, identifier);
  const std::optional<QDBindingMapID> map = bindingMapForTagClass(tagClass);
  // An undeclared type or a tag class without a binding map gives no tags, not an error.
  if (!type || !map) return tags;
  for (const StringRef reference : bindingListValues(db, type->tags, *map)) {
    if (auto tag = copyString(db, reference)) tags.push_back(std::move(*tag));
  }
  return tags;
}

}  // namespace

TypeSet _GXTypeSetCopyConformsToTypeSet(const QDDatabase& db, const TypeSet& types) {
  return _GXTypeSetCopyRelatedTypeSet(db, types, searchAncestors);
}

TypeSet _GXTypeSetCopyConformingTypeSet(const QDDatabase& db, const TypeSet& types) {
  return _GXTypeSetCopyRelatedTypeSet(db, types, searchDescendants);
}

std::set<std::string> _GXTypeSetCopyTagSet(const QDDatabase& db, const TypeSet& types, std::string_view tagClass) {
  std::set<std::string> tags;
  for (const std::string& identifier : types) {
    for (std::string& tag : tagsOf(db, identifier, tagClass)) tags.insert(std::move(tag));
  }
  if (!GXTypeConformsTo(tagClass, kGXTypeCaseInsensitiveText)) return tags;
  // The first set tells "JPG" from "jpg". Where the tag class ignores case, this second set keeps
  // one spelling of each.
  const CaseInsensitiveSet distinct(tags.begin(), tags.end());
  return {distinct.begin(), distinct.end()};
}

}  // namespace quodra
