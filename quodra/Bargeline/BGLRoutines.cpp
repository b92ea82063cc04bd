/*
 * Turns each request into one message on a port. Opening and destroying a session wait for a
 * reply, while starting and cancelling only send, so their success says nothing about the copy
 * itself.
 */
#include <quodra/Bargeline/BGLRoutines.h>

namespace quodra {

using namespace file_copier;

Result<SendPort> BGL_create_session(const SendPort& service, SendPort callbackPort) {
  const PortMessage reply = QD_TRY(service.call(encodeCreateSession(std::move(callbackPort))));
  return decodeCreateSessionReply(reply);
}

Result<> BGL_destroy_session(const SendPort& session) {
  const PortMessage reply = QD_TRY(session.call(makeRequest(Routine::DestroySession)));
  // A short reply with another code than 0 has already failed the call.
  if (!reply.hasForm(PortMessage::kShortReplySize)) return fail(PortError::TypeError);
  return {};
}

Result<> BGL_start(const SendPort& session, const StartRequest& request, const std::optional<BGLReader>& reader) {
  PortMessage message = encodeStart(request);
  if (reader) {
    message.setCredentials(reader->credentials);
    // The message gets a duplicate, so the reader's own descriptor stays with its owner. If
    // duplicating fails, the request is not sent at all.
    if (reader->source) message.attachFile(QD_TRY(FileDescriptor::duplicate(reader->source->get())));
    if (reader->allowance) message.setAllowance(*reader->allowance);
  }
  return session.send(std::move(message));
}

Result<> BGL_cancel(const SendPort& session) { return session.send(makeRequest(Routine::Cancel)); }

}  // namespace quodra
