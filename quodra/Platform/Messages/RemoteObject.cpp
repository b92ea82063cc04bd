/*
 * Codes a remote object as its bare number, which reading turns back into an object.
 */
#include <quodra/Platform/Messages/RemoteObject.h>
#include <quodra/Platform/Messages/Transport/SocketConnection.h>

namespace quodra {

void Coding<RemoteObject>::write(ArchiveWriter& writer, const RemoteObject& value) { writer.writeUnsigned(value._id); }

std::optional<RemoteObject> Coding<RemoteObject>::read(const ArchiveItem& item) {
  if (item.tag != ArchiveTag::Unsigned) return item.unexpected();
  // The number names no connection, so outside a message's arguments there is nothing to borrow
  // from.
  auto object = parlon::SocketConnection::borrowFromSender(item.number);
  if (!object) return item.corrupt("A remote object can only be an argument of a message.");
  return object;
}

}  // namespace quodra
