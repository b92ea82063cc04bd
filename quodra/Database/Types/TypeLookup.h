// Finding types by identifier, by tag and by conformance. All are readers that take no lock; only the pedigree
// allocates. They walk the image itself, so a visitor must not write to the database.
#pragma once

#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Database/Types/TypeRecord.h>

namespace quodra {

// A type and its record in the image. Tests false when nothing was found.
struct FoundType {
  TypeUnit unit;
  const GXTypeData* record = nullptr;

  explicit operator bool() const { return record != nullptr; }
  const GXTypeData* operator->() const { return record; }
};

// ---- By identifier and by tag, best first

enum class TypeRelation { Declares, ConformsTo };

void _GXEnumerateTypesForIdentifier(const QDDatabase& db, StringRef identifier, TypeRelation relation,
                                    Visitor<FoundType> visit);
void _GXEnumerateTypesForRBStringIdentifier(const QDDatabase& db, std::string_view identifier, TypeRelation relation,
                                            Visitor<FoundType> visit);

FoundType _GXGetActiveTypeForIdentifier(const QDDatabase& db, StringRef identifier);
FoundType _GXGetActiveTypeForRBStringIdentifier(const QDDatabase& db, std::string_view identifier);
// The unit of the same type, which is remembered beside the database until a type changes, so that asking again takes
// no search. A reader, like the others.
TypeUnit rememberedActiveType(const QDDatabase& db, std::string_view identifier);
// Whether the active type with the first identifier conforms to the one with the second. A client remembers the answer
// beside its snapshot, under both identifiers, so that the question asked again reads one line.
bool rememberedConformance(const QDDatabase& db, std::string_view identifier, std::string_view ancestor);

void _GXEnumerateTypesForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag,
                             Visitor<FoundType> visit);

// The first active type with that tag that conforms to `conformingTo`, if one is given.
FoundType _GXTypeGetActiveIdentifierForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag,
                                           TypeUnit conformingTo = {});
FoundType _QDGetTypeForTagChars(const QDDatabase& db, QDBindingMapID map, std::string_view tag,
                                TypeUnit conformingTo = {});

// The identifier of the first active type with that tag, which a client remembers beside its snapshot: `found` is
// false when no type has the tag, and the identifier none when its string is not whole.
struct FoundIdentifier {
  bool found = false;
  std::optional<std::string> identifier;
};
FoundIdentifier rememberedIdentifierForTag(const QDDatabase& db, std::string_view tagClass, std::string_view tag);

// ---- Well-known types. Each is the zero unit while its type is not declared.

TypeUnit _GXTypeGetTypeApplication(const QDDatabase& db);
TypeUnit _GXTypeGetTypeLocalizableNameBundle(const QDDatabase& db);
TypeUnit _GXTypeGetTypeData(const QDDatabase& db);
TypeUnit _GXTypeGetTypeFolder(const QDDatabase& db);
TypeUnit _GXTypeGetTypePackage(const QDDatabase& db);
TypeUnit _GXTypeGetTypeDevice(const QDDatabase& db);
TypeUnit _GXTypeGetTypeResolvable(const QDDatabase& db);

// ---- Conformance. Every search goes depth first from `start`, which it visits too, and at most 16 levels from there.
// It ends at, and answers, the first type for which `stop` is true.

using TypeSearchProcedure = FunctionRef<bool(FoundType)>;

// Upwards and downwards. These two visit a type once for each path to it, and go round a cycle up to the limit.
FoundType _GXTypeSearchConformsToTypes(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop);
FoundType _GXTypeSearchConformingTypes(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop);

// The same without the visits that can show nothing new, so that no web of declarations makes them take long.
FoundType searchAncestors(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop);
FoundType searchDescendants(const QDDatabase& db, TypeUnit start, TypeSearchProcedure stop);

// Every type conforms to itself. Answers are remembered until a type changes.
bool _GXTypeConformsTo(const QDDatabase& db, TypeUnit type, TypeUnit ancestor);

Pedigree _GXTypeCopyPedigreeInternal(const QDDatabase& db, TypeUnit type);

}  // namespace quodra
