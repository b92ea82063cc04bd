// The requests that a client makes of the events service. Each waits for its reply; any thread may call.
#pragma once

#include <quodra/Platform/FileEvents/Protocol.h>

namespace quodra::korrents {

// The service's public port. A service that is not there is waited for, up to `patience`.
Result<SendPort> Korrents_connect(std::string_view caller, Seconds patience = Seconds::zero());

// To the public port. Registering answers the stream's private port.
Result<SendPort> f2d_register_rpc(const SendPort& service, const file_events::Registration& registration,
                                  SendPort eventPort);
Result<std::string> f2d_get_server_uuid_rpc(const SendPort& service, int32_t device);
Result<uint64_t> f2d_get_current_event_id_rpc(const SendPort& service);
Result<uint64_t> f2d_get_last_event_for_device_before_time_rpc(const SendPort& service, int32_t device, uint64_t time);
Result<int32_t> f2d_purge_events_for_device_up_to_event_id_rpc(const SendPort& service, int32_t device, uint64_t id);

// To a private port.
Result<uint64_t> f2d_flush_rpc(const SendPort& stream);
Result<> f2d_unregister_rpc(const SendPort& stream);

}  // namespace quodra::korrents
