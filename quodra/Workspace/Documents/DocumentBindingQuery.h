// The question behind every "open with" list: which applications can open a document. It is answered with application
// proxies, best first, each of which notes the icon that it would give the document. Any thread may use a query.
#pragma once

#include <quodra/Query/Query.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>

namespace quodra {

// Lets a client ask about a document that another process supplies while the open-in restriction is in effect.
inline constexpr std::string_view kQDCanSpecifyManagedDocumentSourceEntitlement =
    "com.zorvel.private.quodra.canspecifymanageddocumentsource";

class _QDDocumentProxyBindingQuery final : public _QDQuery {
 public:
  QD_CODABLE;
  // With a rank, only claims of exactly that rank count.
  _QDDocumentProxyBindingQuery(std::shared_ptr<const QDDocumentProxy> document, bool withTypeDeclarer,
                               DocumentOpeningStyle style, std::optional<std::string> handlerRank);
  explicit _QDDocumentProxyBindingQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  const std::shared_ptr<const QDDocumentProxy>& documentProxy() const { return _documentProxy; }
  bool withTypeDeclarer() const { return _withTypeDeclarer; }
  DocumentOpeningStyle style() const { return _style; }
  const std::optional<std::string>& handlerRank() const { return _handlerRank; }

  // The daemon asks for itself on behalf of `requester`, which need not be able to map the database because the
  // answer stays in the daemon, while the open-in restriction is still judged for it. The connection must outlive the
  // query, which is never coded with it.
  void setRequester(const Connection* requester) { _requester = requester; }
  void adoptUncodedState(const _QDQuery& original) override;

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _shouldCacheResolvedResults() const override { return false; }
  bool _requiresDatabaseMappingEntitlement() const override { return true; }

 private:
  Result<QDDocumentProxy::Applications> findApplications() const;

  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const std::shared_ptr<const QDDocumentProxy> _documentProxy;
  const bool _withTypeDeclarer;
  const DocumentOpeningStyle _style;
  const std::optional<std::string> _handlerRank;
  const Connection* _requester = nullptr;
};

}  // namespace quodra
