#include <quodra/Platform/Ports/PortError.h>

namespace quodra {

std::string_view describePortError(int32_t code) {
  switch (static_cast<PortError>(code)) {
    case PortError::UnknownService: return "unknown service";
    case PortError::InvalidDestination: return "the destination is gone";
    case PortError::InvalidData: return "invalid message";
    case PortError::TimedOut: return "timed out";
    case PortError::NoSenders: return "no senders are left";
    case PortError::NoResources: return "out of resources";
    case PortError::TypeError: return "an argument has the wrong type";
    case PortError::ReplyMismatch: return "the reply belongs to another routine";
    case PortError::BadID: return "unknown routine";
    case PortError::BadArguments: return "the request has the wrong form";
    case PortError::ServerDied: return "the server died";
  }
  return code == 0 ? "success" : "unknown error";
}

}  // namespace quodra
