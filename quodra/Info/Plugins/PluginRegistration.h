// Registering and unregistering a plug-in on its own, apart from its application. A client has the daemon make the
// change; anywhere else these are readers and writers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Registrar.h>

namespace quodra {

struct QDRegistrationInfo;

// `installation` has the installer's dictionary under the plug-in's bundle identifier; without it the installer is
// asked. The plug-in replaces `existing`, which may be the zero unit; without that, all plug-ins are searched for the
// one that is registered at the node.
Result<> _QDRegisterPluginNode(QDContext& context, const FSNode& node, const Dictionary* installation,
                               RegistrationOptions options = {}, std::optional<PluginUnit> existing = std::nullopt);

// The half of that which writes. BadRecord, with nothing changed, for a plug-in that has no bundle identifier or that
// the installer does not know.
Result<> _QDServerPluginRegistration(QDContext& context, const QDRegistrationInfo& info, ByteView bookmark,
                                     const Dictionary& registrationData, const Dictionary* installation);

enum class PluginLocation : bool { AtURL, AtOrBelowURL };

// These two open a context of their own. The units are in ascending order.
std::vector<PluginUnit> _QDCopyPluginsWithURL(const URL& url, PluginLocation location);
Result<> _QDUnregisterPlugin(PluginUnit unit);

}  // namespace quodra
