/*
 * Builds requests to the events service, sends them and waits for the replies. Korrents_connect()
 * finds the public port that a client starts from; registering there gives the private port on
 * which flushing and unregistering work. The simple requests share call(), which checks the reply
 * and cuts out the answer, while registering reads its own reply because that carries a port.
 */
#include <thread>

#include <quodra/Korrents/Complaints.h>
#include <quodra/Korrents/Routines.h>

namespace quodra::korrents {
namespace {

using namespace file_events;

constexpr std::chrono::milliseconds kPauseBetweenLookUps{20};

// The bytes that follow a simple reply's return code.
Result<Bytes> call(const SendPort& port, PortMessage request, size_t answerSize) {
  const PortMessage reply = QD_TRY(port.call(std::move(request)));
  // The size is checked first, because reading the code and taking the last bytes both rely on it.
  if (!reply.hasForm(kOperandOffset + answerSize)) return fail(PortError::TypeError);
  if (const int32_t code = *reply.read<int32_t>(PortMessage::kReturnCodeOffset)) return fail(PortError{code});
  return copyBytes(reply.bytes().last(answerSize));
}

template <class Number>
Result<Number> callForNumber(const SendPort& port, PortMessage request) {
  const Bytes answer = QD_TRY(call(port, std::move(request), sizeof(Number)));
  // The answer is plain bytes, which need not be aligned for a number.
  return loadUnaligned<Number>(answer.data());
}

// Fields go in by position and with the width of their type, so the caller's arguments are the
// layout: a purge adds a 32-bit device and then a 64-bit ID.
template <class... Fields>
PortMessage requestWith(Routine routine, Fields... fields) {
  PortMessage request = makeRequest(routine);
  request.addNDRRecord();
  (request.add(fields), ...);
  return request;
}

}  // namespace

Result<SendPort> Korrents_connect(std::string_view caller, Seconds patience) {
  // With no patience the deadline has passed by the first test of the loop, so the service is
  // looked up once and not asked to answer.
  const Deadline deadline = deadlineAfter(patience);
  Result<SendPort> service = SendPort::lookUp(kServiceName);
  // A service that is on its way out may still be found, so one that is waited for has to answer too.
  while (Deadline::clock::now() < deadline && !(service && f2d_get_current_event_id_rpc(*service))) {
    std::this_thread::sleep_for(kPauseBetweenLookUps);
    service = SendPort::lookUp(kServiceName);
  }
  if (!service) complainOfError("%s: ERROR: Korrents_connect() => %s (%d)", caller, service.error());
  // After the deadline a port that was found is returned even if nothing has answered on it.
  return service;
}

Result<SendPort> f2d_register_rpc(const SendPort& service, const Registration& registration, SendPort eventPort) {
  const PortMessage reply = QD_TRY(service.call(encodeRegistration(registration, std::move(eventPort))));
  // The one port in the reply is the stream's private port, without which the registration is of
  // no use.
  if (!reply.hasForm(kRegisterReplySize, 1) || !reply.port(0)) return fail(PortError::TypeError);
  return *reply.port(0);
}

Result<std::string> f2d_get_server_uuid_rpc(const SendPort& service, int32_t device) {
  const Bytes text = QD_TRY(call(service, requestWith(Routine::GetServerUUID, device), kUUIDTextSize));
  return std::string(asText(text));
}

Result<uint64_t> f2d_get_current_event_id_rpc(const SendPort& service) {
  return callForNumber<uint64_t>(service, makeRequest(Routine::GetCurrentEventID));
}

Result<uint64_t> f2d_get_last_event_for_device_before_time_rpc(const SendPort& service, int32_t device, uint64_t time) {
  return callForNumber<uint64_t>(service, requestWith(Routine::GetLastEventBeforeTime, device, time));
}

Result<int32_t> f2d_purge_events_for_device_up_to_event_id_rpc(const SendPort& service, int32_t device, uint64_t id) {
  return callForNumber<int32_t>(service, requestWith(Routine::PurgeEvents, device, id));
}

Result<uint64_t> f2d_flush_rpc(const SendPort& stream) {
  return callForNumber<uint64_t>(stream, makeRequest(Routine::Flush));
}

Result<> f2d_unregister_rpc(const SendPort& stream) {
  // No answer follows the return code here, so success is all there is to report.
  return call(stream, makeRequest(Routine::Unregister), 0).status();
}

}  // namespace quodra::korrents
