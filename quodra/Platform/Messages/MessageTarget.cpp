/*
 * Packs encoded arguments into a message frame addressed to the route's object and hands it to the
 * route's connection, which serves blocking calls, asynchronous calls and one-way sends alike.
 */
#include <quodra/Platform/Messages/MessageTarget.h>
#include <quodra/Platform/Messages/Transport/SocketConnection.h>

namespace quodra {
namespace {

Result<parlon::Frame> messageFrame(uint64_t object, std::string_view name, Result<Archive> arguments) {
  if (!arguments) return fail(std::move(arguments.error()));
  return parlon::Frame::make({.kind = parlon::FrameKind::Message, .object = object}, name, std::move(*arguments));
}

}  // namespace

Result<Archive> MessageTarget::callEncoded(std::string_view name, Result<Archive> arguments, Seconds timeout) const {
  const Route to = route();
  // Arguments that failed to encode, or a frame that cannot be made, end the call here, before the
  // connection is involved.
  auto frame = QD_TRY(messageFrame(to.object, name, std::move(arguments)));
  return to.connection.callAndWait(std::move(frame), timeout);
}

void MessageTarget::callEncodedAsync(std::string_view name, Result<Archive> arguments,
                                     UniqueFunction<void(Result<Archive>)> completion) const {
  const Route to = route();
  // This method returns nothing, so a failed frame is passed on as it is, together with the
  // completion.
  to.connection.startCall(messageFrame(to.object, name, std::move(arguments)), std::move(completion));
}

Result<> MessageTarget::sendEncoded(std::string_view name, Result<Archive> arguments) const {
  const Route to = route();
  auto frame = QD_TRY(messageFrame(to.object, name, std::move(arguments)));
  return to.connection.sendOneWay(std::move(frame));
}

}  // namespace quodra
