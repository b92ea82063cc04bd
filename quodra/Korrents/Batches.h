// From a message of the events service to the events that a stream's owner sees. Any thread.
#pragma once

#include <quodra/Korrents/Korrents.h>
#include <quodra/Platform/FileEvents/Protocol.h>

namespace quodra::korrents {

// Empty for a message that is no sound batch. An event whose path is out of bounds is left out.
std::vector<KorrentEvent> KorrentsD2F_server(const PortMessage& message, const file_events::Registration& stream);

}  // namespace quodra::korrents
