/*
 * Keeps the database's installing group entered for as long as a request exists, and sends its
 * client the progress reports and the outcome if a reply is awaited.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Server/Installation/InstallRequest.h>
#include <quodra/Workspace/Installation/Messages.h>

namespace quodra {

InstallRequest::InstallRequest(_QDDClient client, std::string identifier, Dictionary options, QDOperationType type,
                               std::optional<Reply<BundleIdentifiers>> reply)
    : client(std::move(client)),
      identifier(std::move(identifier)),
      options(std::move(options)),
      type(type),
      _reply(std::move(reply)) {
  // The destructor leaves the group, so holding on to a request after its work is done keeps the
  // group entered.
  _QDDatabaseEnterInstallingGroup();
}

InstallRequest::~InstallRequest() { _QDDatabaseLeaveInstallingGroup(); }

void InstallRequest::sendCallbackWithDictionary(const Dictionary& report) const {
  if (!_reply) return;
  QD_LOG_DEBUG(kInstallationLog, "Sending callback dict: %@", report);
  // A failed report is logged and not passed on, so the caller carries on. A connection that has
  // gone away is only a notice.
  const Result<> sent = client.peer()->send(messages::updateCallbackWithData, report);
  if (sent.is(PlatformError::ConnectionInvalidated))
    QD_LOG_NOTICE(kInstallationLog, "Failed to send progress; the connection has gone invalid.");
  else if (!sent)
    QD_LOG_ERROR(kInstallationLog, "Failed to send callback dict: %@", sent.error());
}

void InstallRequest::answer(const Result<BundleIdentifiers>& outcome) const {
  if (!_reply) return;
  QD_LOG_DEBUG(kInstallationLog, "Sending callbackDeliveryComplete");
  // Marks the end of the progress reports, so it is sent ahead of the reply. The reply is given
  // even if this message fails.
  if (const Result<> sent = client.peer()->send(messages::callbackDeliveryComplete); !sent)
    QD_LOG_NOTICE(kInstallationLog, "Failed to send callbackDeliveryComplete: %@", sent.error());
  (*_reply)(outcome);
}

}  // namespace quodra
