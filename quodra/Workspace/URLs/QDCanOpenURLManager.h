// Decides whether a caller may learn that a URL can be opened. An application may ask about the schemes that it has
// declared or, if it was built before that was required, about any fifty. Any thread of the daemon may use it.
#pragma once

#include <quodra/Workspace/URLs/AvailableApplicationsQuery.h>
#include <quodra/Workspace/URLs/QueriedSchemes.h>
#include <quodra/Workspace/URLs/SchemeClaims.h>

namespace quodra {

enum class SchemeKind : uint8_t { Public = 0x1, Private = 0x2 };
QD_FLAGS(SchemeKind);
using SchemeKinds = Flags<SchemeKind>;

inline constexpr SchemeKinds kAllSchemeKinds = SchemeKind::Public | SchemeKind::Private;

class _QDCanOpenURLManager {
 public:
  static _QDCanOpenURLManager& sharedManager();

  // Succeeds when an application opens the URL or its override, with a scheme of one of `kinds`; else NoRecord. A
  // peer that may not ask gets a WorkspaceError. The daemon itself, with no peer, may ask about anything.
  Result<> canOpenURL(const URL& url, SchemeKinds kinds = kAllSchemeKinds, const Connection* peer = nullptr);

  SchemeType schemeTypeOfScheme(std::string_view scheme) const;

  void resetSchemeQueryLimitForApplicationWithIdentifier(std::string identifier) {
    _queriedSchemes.forget(std::move(identifier));
  }

  // This one works in any process.
  static SharedQuery queryForApplicationsAvailableForOpeningURL(URL url) {
    return std::make_shared<_QDAvailableApplicationsForURLQuery>(std::move(url));
  }

 private:
  _QDCanOpenURLManager();

  Result<> canOpenScheme(const URL& url, SchemeKinds kinds, const Connection* peer);
  Result<> isParlonConnectionAllowedToCheckScheme(const Connection& peer, const std::string& scheme);

  QueriedSchemes _queriedSchemes;
};

}  // namespace quodra
