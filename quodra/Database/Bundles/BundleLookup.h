// Finding bundle records, and the order that decides between several. Readers may call all of these. Outside the daemon
// a lookup by identifier or name only reads memory.
#pragma once

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Bundles/QDBundle.h>

namespace quodra {

// 1 when `a` comes first, -1 when `b` does, else 0. A missing record comes last.
int _QDBundleComparePriority(const QDDatabase& dbA, const QDBundleData* a, const QDDatabase& dbB,
                             const QDBundleData* b);

// What the order reads of one bundle besides its product. Of two bundles in one database that are alike in this and are
// not copies of one product, neither comes first.
struct BundleRankClass {
  ItemFlags itemFlags;
  ContainerUnit container;
  bool zorvelInternal = false;
  bool operator==(const BundleRankClass&) const = default;
};
BundleRankClass bundleRankClass(const QDBundleData& bundle);
// Whether the order goes by the two bundles' versions: when they have one identifier or one real creator.
bool areCopiesOfOneProduct(const QDBundleData& a, const QDBundleData& b);
inline bool isRealCreator(OSType creator) { return creator != 0 && creator != kUnknownOSType; }

// The order in which bundles are bound.
int _QDBundleComparePriority_BindableComparitor(const QDDatabase& db, BindableID a, BindableID b);

enum class IdentifierMatch : uint8_t {
  Folded,     // the bundle's identifier in any case
  Exact,      // the bundle's identifier as it is declared
  Companion,  // the identifier that the bundle names as its companion's
};

enum class BundleLookupOption : uint32_t {
  SkipNodeCheck = 0x100,  // The daemon does not make sure that the bundle is still there.
  Placeholders = 0x4000,  // Only placeholders; without this, none.
};
QD_FLAGS(BundleLookupOption);
using BundleLookupOptions = Flags<BundleLookupOption>;

// It takes an identifier or a name to find anything; the rest only narrows the search.
struct BundleCriteria {
  std::string_view identifier{};
  IdentifierMatch match = IdentifierMatch::Folded;
  std::optional<std::string_view> name{};  // The bundle's name or its file name, in any case.
  OSType creator = 0;
  QDVersionNumber version = kQDVersionNumberNull;
  QDBundleClass bundleClass = QDBundleClass::None;  // Any class but a system placeholder.
  BundleLookupOptions options{};
  // The identifier's string in the store, when the caller has just read it from a record in the same snapshot: an
  // exact match then need not look it up. It must spell `identifier` exactly.
  StringRef storedIdentifier{};
};

// The best bundle that meets the criteria, or NoRecord.
Result<BundleUnit> _QDBundleFindWithInfo(const QDContext& context, const BundleCriteria& criteria);

// A bundle found and its record, which is null when the unit is none or has no record.
struct FoundBundleRecord {
  BundleUnit unit;
  const QDBundleData* record = nullptr;

  explicit operator bool() const { return !!unit; }
};
// The same bundle with its record. A client's remembered answer gives the record that it has just checked, so that it
// is not read again through the store's index.
FoundBundleRecord _QDBundleFindRecordWithInfo(const QDContext& context, const BundleCriteria& criteria);

// The best placeholder and the best bundle that is none, each as _QDBundleFindWithInfo finds it with and without
// BundleLookupOption::Placeholders (which `criteria` need not hold), or nothing. The daemon finds both in one pass over
// the bundles bound to the identifier.
struct BundlesOfBothKinds {
  BundleUnit placeholder;
  BundleUnit other;
};
BundlesOfBothKinds _QDBundleFindOfBothKinds(const QDContext& context, const BundleCriteria& criteria);

// The bundle that was registered at the node's location, on a volume that is mounted; else NotFound.
Result<BundleUnit> _QDBundleFindWithNode(const QDContext& context, const FSNode& node);

// The bundle with this very bookmark, or none. The zero container stands for any.
BundleUnit _QDBundleFindWithContainerAndAlias(const QDDatabase& db, ContainerUnit container, ByteView bookmark);

// The bundles that have this folded identifier themselves, best first; companions bound under it are left out.
std::vector<BundleUnit> bundlesWithIdentifier(const QDDatabase& db, StringRef identifier);

// Whether no bundle with the identifier of `unit` has a version above `version`.
bool _QDBundleIsNewestAvailableWithBundleID(const QDContext& context, BundleUnit unit, QDVersionNumber version);

// The bundles of a class, or of any, that are in a supported location. It may first move the context to a newer
// snapshot. The visitor must not add or remove anything.
Result<> _QDEnumerateViableBundlesOfClass(QDContext& context, QDBundleClass bundleClass,
                                          Visitor<BundleUnit, const QDBundleData&> visit);

}  // namespace quodra
