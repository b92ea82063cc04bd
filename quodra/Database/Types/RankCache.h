// Copies of the records by which types at the heads of long binding lists are ranked. A string that thousands of types
// share has the same few dozen at the head of its list, and every newcomer bound under it is compared with each of
// them, so their records are read out of the image once rather than for every newcomer. Only the writer uses it.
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

  // What the types at the head of one list share, if they share it, worked out from the copies: those of its highest
  // tag, a type's, have the same ranking flags and bundles of one rank class, whose products it lists.
  struct Head {
    std::vector<BindableID> values;
    uint64_t epoch = 0;  // Of the copies it was worked out from.
    bool isUniform = false;
    BindableTag tag{};  // Any other at the head is lower.
    Flags<TypeFlag> flags;
    BundleRankClass bundleClass;
    // Sorted: those that areCopiesOfOneProduct() goes by, the identifiers that are set and the creators that are real.
    std::vector<StringRef> identifiers;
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
