// Copies of the records by which types at the heads of long binding lists are ranked. A string that thousands of types
// share has the same few dozen at the head of its list, and every newcomer bound under it is compared with each of
// them, so their records are read out of the image once rather than for every newcomer, and what the head's types share
// is worked out from those copies. Only the writer uses it.
#pragma once

#include <unordered_map>
#include <vector>

#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Types/TypeRecord.h>

namespace quodra {

class RankCache {
 public:
  // What a type is ranked by, its identifier, its bundle and its flags other than Active, is fixed while it exists; a
  // bundle's record is rewritten, and whoever rewrites or frees one forgets it here first.
  struct Ranked {
    const GXTypeData* type = nullptr;      // Null for a missing type,
    const QDBundleData* bundle = nullptr;  // and for a missing bundle.
  };

  // Good until the next trim() or forget().
  Ranked find(const QDDatabase& db, TypeUnit unit);
  void forget(TypeUnit unit) { _epoch += _types.erase(unit); }
  void forget(BundleUnit unit) { _epoch += _bundles.erase(unit); }
  // Keeps the copies within bounds. Called before a round of find(), never within one.
  void trim();

  // The types of the highest tag at the head of one list, in groups alike in their ranking flags and their bundles'
  // rank class, worked out from the copies, and what a newcomer must share with none of them to rank with each member
  // of a group as with any other: type identifiers, bundles, and the keys of their products.
  struct Group {
    Flags<TypeFlag> flags;
    BundleRankClass bundleClass;
    TypeUnit representative;
    uint32_t first = 0;  // The place of its first member in the head.
  };
  struct Head {
    std::vector<BindableID> values;
    uint64_t epoch = 0;      // Of the copies it was worked out from.
    bool isGrouped = false;  // False when a record is missing, or the highest tag is not a type's.
    BindableTag tag{};       // Any other at the head is lower.
    std::vector<Group> groups;
    // Sorted. Of the products, those that areCopiesOfOneProduct() goes by: identifiers that are set, creators that
    // are real.
    std::vector<StringRef> typeIdentifiers;
    std::vector<BundleUnit> bundles;
    std::vector<StringRef> productIdentifiers;
    std::vector<OSType> creators;
  };
  // That of the head `values` of the list under `key`, worked out again when the head or a copy has changed.
  const Head& head(const QDDatabase& db, uint64_t key, std::span<const BindableID> values);

 private:
  static constexpr size_t kKept = 4096;

  std::unordered_map<TypeUnit, GXTypeData> _types;
  std::unordered_map<BundleUnit, QDBundleData> _bundles;
  std::unordered_map<uint64_t, Head> _heads;
  uint64_t _epoch = 0;  // Counts the copies dropped.
};

}  // namespace quodra
