/*
 * Makes a VPN plug-in's proxy by looking its identifier up in the context and passing the unit
 * found, with the identifier, to QDBundleProxy.
 */
#include <quodra/Workspace/Proxies/BundleFinding.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>

namespace quodra {

QD_DEFINE_CODABLE(QDVPNPluginProxy, QDBundleProxy);

QDVPNPluginProxy::QDVPNPluginProxy(std::string_view identifier, QDContext& context)
    : QDBundleProxy(&context, _findBundleWithInfo(context, {QDBundleType::VPNPlugin, identifier}).unit,
                    QDBundleType::VPNPlugin, std::string(identifier)) {}

}  // namespace quodra
