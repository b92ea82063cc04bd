// One record for each declaration of a type. Of the declarations of one identifier the best is active, and only its
// tags and parents are bound. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Records/IconFiles.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Types/TypeFlags.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

struct GXTypeData {
  bool isActive() const { return flags.has(TypeFlag::Active); }

  BindableKey key = 0;
  uint32_t generation = 0;
  Flags<TypeFlag> flags;
  StringRef identifier;  // Folded.
  int32_t version = 0;
  BundleUnit bundle;  // None for a declaration that was injected.
  StringRef description;
  IconFiles iconFiles{};
  StringRef libraryDelegate;
  StringRef kernelModuleIdentifier;
  BindingListUnit tags;
  BindingListUnit conformsTo;
  StringRef referenceURL;
};

static_assert(sizeof(GXTypeData) == 80);
static_assert(offsetof(GXTypeData, identifier) == 12 && offsetof(GXTypeData, iconFiles) == 28 &&
              offsetof(GXTypeData, tags) == 68 && offsetof(GXTypeData, referenceURL) == 76);

inline const GXTypeData* _GXTypeGet(const QDDatabase& db, TypeUnit unit) {
  return TWStoreGetRecord<GXTypeData>(db.store(), db.schema().typeTable, unit);
}

// Stores the record without binding it. On success the type owns the record's strings and lists.
Result<TypeUnit> _GXTypeAdd(QDDatabase& db, const GXTypeData& record);

// Adds and binds a declaration from a property list. BadRecord for an identifier that may not be declared or for too
// many tags or parents; the zero unit for a value that is no dictionary. A failure leaves nothing behind.
Result<TypeUnit> _GXTypeAddWithDeclarationDictionary(QDDatabase& db, const Value& declaration, Flags<TypeFlag> flags,
                                                     BundleUnit bundle);

// NotFound for a missing type. Otherwise the type is gone, even when unbinding it failed.
Result<> _GXTypeRemove(QDDatabase& db, TypeUnit unit);
// Gives up what a record owns, for one that could not be added.
void releaseTypeContents(QDDatabase& db, GXTypeData record);

// Makes the best declaration of the identifier the active one. `newcomer`, if given, was just stored and is bound only
// under its identifier, so that making it active searches no list for it.
Result<> _GXUpdateActiveTypeForIdentifier(QDDatabase& db, StringRef identifier, TypeUnit newcomer = {});

inline void _GXTypeSetGeneration(QDDatabase& db, TypeUnit unit, uint32_t generation) {
  _QDBindableSetGeneration(db, unit, generation);
}
inline uint32_t _GXTypeGetGeneration(const QDDatabase& db, TypeUnit unit) { return _QDBindableGetGeneration(db, unit); }

// What the order reads of a type's flags. Of two types alike in these, of one bundle or of bundles that neither comes
// before the other, neither comes first.
Flags<TypeFlag> rankingFlags(const GXTypeData& type);

// 1 when `a` ranks above `b`, -1 when below.
int _GXTypeComparePriority(const QDDatabase& dbA, const GXTypeData& a, const QDDatabase& dbB, const GXTypeData& b);
// The same, with the record of `a`'s bundle found beforehand (null when there is none), for comparing one type with
// many.
int compareTypePriority(const QDDatabase& dbA, const GXTypeData& a, const QDBundleData* bundleA, const QDDatabase& dbB,
                        const GXTypeData& b);
// The same, with the records of both bundles found beforehand.
int compareTypePriority(const QDDatabase& dbA, const GXTypeData& a, const QDBundleData* bundleA, const QDDatabase& dbB,
                        const GXTypeData& b, const QDBundleData* bundleB);

void _GXTypeDisplay(FILE* stream, const QDContext& context, TypeUnit unit, const GXTypeData& record);

}  // namespace quodra
