// Copies of the records by which types at the heads of long binding lists are ranked. A string that thousands of types
// share has the same few dozen at the head of its list, and every newcomer bound under it is compared with each of
// them, so their records are read out of the image once rather than for every newcomer. Only the writer uses it.
#pragma once

#include <unordered_map>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Types/TypeRecord.h>

namespace quodra {

class RankCache {
 public:
  // What a type is ranked by, its identifier, its bundle and its flags other than Active, is fixed while it exists; a
  // bundle's record is rewritten, and whoever rewrites or frees one forgets it here first.
  struct Ranked {
    const GXTypeData* type = nullptr;  // Null for a missing type,
    const QDBundleData* bundle = nullptr;  // and for a missing bundle.
  };

  // Good until the next trim() or forget().
  Ranked find(const QDDatabase& db, TypeUnit unit);
  void forget(TypeUnit unit) { _types.erase(unit); }
  void forget(BundleUnit unit) { _bundles.erase(unit); }
  // Keeps the copies within bounds. Called before a round of find(), never within one.
  void trim();

 private:
  static constexpr size_t kKept = 4096;

  std::unordered_map<TypeUnit, GXTypeData> _types;
  std::unordered_map<BundleUnit, QDBundleData> _bundles;
};

}  // namespace quodra
