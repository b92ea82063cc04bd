// A claim says that a bundle handles a kind of document or a URL scheme. Readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Records/IconFiles.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Database/Session/Context.h>

namespace quodra {

struct QDBundleData;

enum class ClaimFlag : uint32_t {
  ZorvelDefault = 0x1,  // The maker's default handler.
  ZorvelInternal = 0x2,
  RelativeIconPath = 0x4,
  Package = 0x8,
  Wildcard = 0x10,
  DocumentType = 0x20,
  URLType = 0x40,
  PrivateScheme = 0x80,
  AlwaysAvailable = 0x100,
  ResolvesCirrexConflicts = 0x200,
};
QD_FLAGS(ClaimFlag);

struct QDClaimData {
  Roles roles() const { return Roles::fromBits(roleBits); }
  void setRoles(Roles newRoles) { roleBits = static_cast<uint16_t>(newRoles.bits()); }

  BindableKey key = 0;
  uint32_t generation = 0;
  Flags<ClaimFlag> flags;
  HandlerRank rank = HandlerRank::None;
  uint16_t roleBits = 0;
  BundleUnit bundle;
  StringRef name;                // A key of the bundle's strings table.
  ArrayID requiredCapabilities;  // Of strings.
  IconFiles iconFiles{};
  StringRef libraryDelegate;
  BindingListUnit bindings;
};

static_assert(sizeof(QDClaimData) == 68);
static_assert(offsetof(QDClaimData, rank) == 12 && offsetof(QDClaimData, bundle) == 16 &&
              offsetof(QDClaimData, iconFiles) == 28 && offsetof(QDClaimData, bindings) == 64);

inline const QDClaimData* _QDClaimGet(const QDDatabase& db, ClaimUnit unit) {
  return TWStoreGetRecord<QDClaimData>(db.store(), db.schema().claimTable, unit);
}

// Calls `visit` with each claim bound to `text` in the table, its bundle's record and that bundle's exact identifier
// (empty when it has none, and valid while `visit` runs), until it stops; a claim without a record, or whose bundle has
// none, is passed over. A client, whose snapshot never changes, remembers the claims beside it with where those records
// and identifiers lie, so that asking again reads that line and them, and no index of the store.
void enumerateBoundClaims(const QDDatabase& db, QDBindingMapID map, std::string_view text,
                          Visitor<const QDClaimData&, const QDBundleData&, const StringCharacters&> visit);

// On success the claim owns the record's strings, array and binding list. The caller then activates the list.
Result<ClaimUnit> _QDClaimAdd(QDDatabase& db, const QDClaimData& record);
// NotFound for a missing claim. Otherwise the claim is gone, even when unbinding it failed.
Result<> _QDClaimRemove(QDDatabase& db, ClaimUnit unit);
// Gives up what a record owns, for one that could not be added.
void releaseClaimContents(QDDatabase& db, QDClaimData record);

inline void _QDClaimSetGeneration(QDDatabase& db, ClaimUnit unit, uint32_t generation) {
  _QDBindableSetGeneration(db, unit, generation);
}
inline uint32_t _QDClaimGetGeneration(const QDDatabase& db, ClaimUnit unit) {
  return _QDBindableGetGeneration(db, unit);
}

// The claim's name, localized when its bundle can do that. NoValue without a name.
Result<std::string> _QDClaimCopyKindString(QDDatabase& db, ClaimUnit unit,
                                           const std::optional<std::vector<std::string>>& preferredLocalizations);

// 1 when `a` ranks above `b`, -1 when below.
int _QDClaimComparePriority(const QDDatabase& dbA, const QDClaimData& a, const QDDatabase& dbB, const QDClaimData& b);
// The same, with the record of `a`'s bundle found beforehand (null when there is none), for comparing one claim with
// many.
int compareClaimPriority(const QDDatabase& dbA, const QDClaimData& a, const QDBundleData* bundleA,
                         const QDDatabase& dbB, const QDClaimData& b);

void _QDDisplayClaimData(FILE* stream, const QDContext& context, ClaimUnit unit, const QDClaimData& record);

}  // namespace quodra
