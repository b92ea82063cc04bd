// Collects the applications that claim a document's types, or that the user has chosen for them, and ranks them. It
// belongs to the reader that holds the context.
#pragma once

#include <quodra/Database/Records/Claim.h>
#include <quodra/Workspace/Documents/DocumentBindingQuery.h>

namespace quodra {

class Claimants {
 public:
  Claimants(const QDContext& context, const _QDDocumentProxyBindingQuery& query);

  // Takes the types one by one, the most telling first. `iconOwner`, which may be null, is noted on the applications.
  void addThoseOf(const std::string& type, const std::shared_ptr<QDApplicationProxy>& iconOwner);

  // Each application once. Those that claim just anything come last.
  QDDocumentProxy::Applications bestFirst() &&;

 private:
  struct Candidate {
    BundleUnit bundle;
    bool isWildcard = false;
    IconFiles iconFiles{};
  };

  // Applications in the order of their arrival.
  class List {
   public:
    // What the equality of application proxies goes by: the identifier and the type.
    using Key = std::pair<uint32_t, uint32_t>;

    QDApplicationProxy* find(Key key) const;
    void add(Key key, std::shared_ptr<QDApplicationProxy> application);
    void removeThoseIn(const List& other);
    QDDocumentProxy::Applications take() { return std::move(_applications); }

   private:
    QDDocumentProxy::Applications _applications;
    std::map<Key, QDApplicationProxy*> _index;
  };

  std::optional<Candidate> candidateOfPreference(HandlerPrefUnit unit);
  std::optional<Candidate> candidateOfClaim(ClaimUnit unit) const;
  bool isEligible(const QDBundleData& bundle) const;
  void admit(const Candidate& candidate, const std::shared_ptr<QDApplicationProxy>& iconOwner);
  void prefer(const QDBundleData& bundle);
  bool displacesPreferred(const QDBundleData& bundle) const;
  unsigned calculatePriorityForApp(const QDApplicationProxy& application, bool typeIsWildcard) const;
  QDDocumentProxy::Applications sorted(List list, bool isWildcard) const;

  const QDContext& _context;
  const _QDDocumentProxyBindingQuery& _query;
  std::optional<HandlerRank> _rank;
  std::optional<std::string> _cloudOwner;

  List _specific;
  List _wildcard;
  std::optional<std::string> _preferred;
  bool _preferredIsMakers = false;
};

}  // namespace quodra
