// A registered VPN plug-in: a bundle of its own, which applications name under "PVVPNPlugin". Any thread may use it.
#pragma once

#include <quodra/Workspace/Proxies/QDBundleProxy.h>

namespace quodra {

class QD_EXPORT QDVPNPluginProxy final : public QDBundleProxy {
 public:
  // Null only when the database cannot be read; foundBackingBundle() tells whether there is such a plug-in.
  static std::shared_ptr<QDVPNPluginProxy> VPNPluginProxyForIdentifier(std::string_view identifier);

  // ---- For the registry itself

  static std::shared_ptr<QDVPNPluginProxy> VPNPluginProxyForIdentifier(std::string_view identifier, QDContext& context);

  QD_CODABLE;
  QDVPNPluginProxy(std::string_view identifier, QDContext& context);
  explicit QDVPNPluginProxy(Decoder& decoder) : QDBundleProxy(decoder) {}
};

}  // namespace quodra
