#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Workspace/Proxies/BundleFinding.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>

namespace quodra {

QD_DEFINE_CODABLE(QDVPNPluginProxy, QDBundleProxy);

QDVPNPluginProxy::QDVPNPluginProxy(std::string_view identifier, QDContext& context)
    : QDBundleProxy(&context, _findBundleWithInfo(context, {QDBundleType::VPNPlugin, identifier}),
                    QDBundleType::VPNPlugin, std::string(identifier)) {}

std::shared_ptr<QDVPNPluginProxy> QDVPNPluginProxy::VPNPluginProxyForIdentifier(std::string_view identifier) {
  return asDatabaseReader([&] {
    Result<QDContext> context = _QDContextInit();
    return context ? VPNPluginProxyForIdentifier(identifier, *context) : nullptr;
  });
}

std::shared_ptr<QDVPNPluginProxy> QDVPNPluginProxy::VPNPluginProxyForIdentifier(std::string_view identifier,
                                                                                QDContext& context) {
  return std::make_shared<QDVPNPluginProxy>(identifier, context);
}

}  // namespace quodra
