// The query for the applications that can open a URL, by its scheme. Any thread may use it.
#pragma once

#include <quodra/Platform/Values/URL.h>
#include <quodra/Query/Query.h>

namespace quodra {

// Yields application proxies, best first. Where the system's own applications claim the scheme no others are offered,
// and what is left of a removed one only when none of them is installed.
class _QDAvailableApplicationsForURLQuery final : public _QDQuery {
 public:
  QD_CODABLE;
  explicit _QDAvailableApplicationsForURLQuery(URL url) : _URL(std::move(url)) {}
  explicit _QDAvailableApplicationsForURLQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;

  // Restrictions change the answer without changing the database.
  bool _shouldCacheResolvedResults() const override { return false; }
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override { return _URL ? _URL->hash() : 0; }

  const std::optional<URL> _URL;  // A peer may send none.
};

}  // namespace quodra
