// Dynamic type identifiers: the identifier of a tag that no declared type carries. It is "dyn.a" and the base-32 form
// of a term string such as "?0=6:1=abc" (conforms to public.data; file-name extension abc), so any process can make it
// and read it without the database. Identifiers are stored in files: the encoding never changes. Any thread.
//
//   terms = term {":" term}        term = ["?"] key "=" value {"," value}
//
// A backslash makes the next byte literal. Well-known keys, and well-known values of "?" terms, are abbreviated to a
// hexadecimal index.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FunctionRef.h>

namespace quodra {

// Tags are case-insensitive when the registry says that their class conforms to `kGXTypeCaseInsensitiveText`.
enum class TagCase { Sensitive, Insensitive };

// Folds the ASCII letters of the tag class, the parent type and a case-insensitive tag, and encodes them.
QD_EXPORT std::string _GXTypeCreateDynamicIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                           TagCase tagCase, std::optional<std::string_view> conformsTo);

// Encodes its arguments as they are. Nothing when there is neither a tag nor a parent type.
QD_EXPORT std::optional<std::string> _GXTypeCreateDynamicIdentifierForFileInfo(
    std::optional<std::string_view> tag, std::string_view tagClass, std::optional<std::string_view> conformsTo);

enum class DynamicTermKind {
  Any,
  Property,  // A "?" term, which says something of the type, such as what it conforms to.
  Tag,       // A plain term, whose key is a tag class.
};

// One value of a term, with escapes removed and abbreviations expanded. Key and value are non-empty UTF-8, except that
// the key of a "?" term may be empty.
struct DynamicValue {
  DynamicTermKind kind;
  std::string key;
  size_t index;  // Within its term, counting empty values too.
  std::string value;
};

// The values of the terms of that kind and, if one is given, that key, in order. The caller has established that the
// identifier is dynamic; one that does not decode has no values.
QD_EXPORT std::vector<DynamicValue> _GXDynamicValuesSearch(std::string_view identifier, DynamicTermKind kind,
                                                           std::optional<std::string_view> key = std::nullopt);

QD_EXPORT std::optional<std::string> _GXDynamicCopyFirstTag(std::string_view identifier, std::string_view tagClass);

struct TagsOfClass {
  std::string tagClass;
  std::vector<std::string> tags;

  bool operator==(const TagsOfClass&) const = default;
};

// Every tag, grouped by class in order of appearance.
QD_EXPORT std::vector<TagsOfClass> _GXDynamicCopyTagSpecification(std::string_view identifier);

QD_EXPORT std::vector<std::string> _GXDynamicCopyParentIdentifiers(std::string_view identifier);

// A type's identifier and those of all the types that it conforms to.
using Pedigree = std::set<std::string, std::less<>>;

// `declaredPedigree` answers from the database: nothing when no declaration of the identifier is active.
QD_EXPORT Pedigree _GXDynamicCopyPedigree(std::string_view identifier,
                                          FunctionRef<std::optional<Pedigree>(std::string_view)> declaredPedigree);

}  // namespace quodra
