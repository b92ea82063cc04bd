#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra::file_copier {
namespace {

constexpr size_t kStartFieldsOffset = 32;  // After the header and the NDR record.
constexpr size_t kStatusCountOffset = 52;
constexpr size_t kMaxStringCount = kMaxStringBytes + 1;

constexpr std::string_view kURLKey = "URL";
constexpr std::string_view kDomainKey = "Domain";
constexpr std::string_view kCodeKey = "Code";
constexpr std::string_view kUserInfoKey = "UserInfo";
// Where an error's underlying error travels in its user information.
constexpr std::string_view kUnderlyingErrorKey = "HYUnderlyingError";

size_t roundedUp(size_t count) { return (count + 3) / 4 * 4; }

void addString(PortMessage& message, std::string_view text) {
  text = text.substr(0, std::min(text.find('\0'), kMaxStringBytes));
  Bytes bytes = copyBytes(asBytes(text));
  bytes.push_back(0);
  message.add<uint32_t>(0).add(static_cast<uint32_t>(bytes.size())).addBytes(bytes);
}

// Reads the strings and numbers of a start request in order; the first that does not fit ends the reading.
class StartReader {
 public:
  explicit StartReader(const PortMessage& message) : _message(message) {}

  std::optional<std::string> string() {
    const auto count = _message.read<uint32_t>(_offset + sizeof(uint32_t));
    if (!count || *count == 0 || *count > kMaxStringCount) return std::nullopt;
    const auto bytes = _message.read(_offset + 2 * sizeof(uint32_t), roundedUp(*count));
    if (!bytes) return std::nullopt;
    const std::string_view text = asText(bytes->first(*count - 1));
    if ((*bytes)[*count - 1] != 0 || text.find('\0') != std::string_view::npos) return std::nullopt;
    _offset += 2 * sizeof(uint32_t) + bytes->size();
    return std::string(text);
  }

  std::optional<int32_t> number() {
    const auto number = _message.read<int32_t>(_offset);
    _offset += sizeof(int32_t);
    return number;
  }

  bool isAtEnd() const { return _offset == _message.size(); }

 private:
  const PortMessage& _message;
  size_t _offset = kStartFieldsOffset;
};

// Keeps what a property list can hold.
Value writable(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Boolean:
    case Value::Kind::Signed:
    case Value::Kind::Unsigned:
    case Value::Kind::Real:
    case Value::Kind::String:
    case Value::Kind::Data:
    case Value::Kind::Date: return value;
    case Value::Kind::Array: {
      Array elements;
      for (const Value& element : value.elements()) {
        if (Value kept = writable(element); kept.exists()) elements.push_back(std::move(kept));
      }
      return elements;
    }
    case Value::Kind::Dictionary: {
      Dictionary entries;
      for (const auto& [key, entry] : value.entries()) entries.set(key, writable(entry));
      return entries;
    }
    default: return {};
  }
}

Dictionary errorDictionary(const Error& error) {
  Dictionary userInfo = *writable(error.userInfo()).dictionary();
  if (const Error* cause = error.underlying()) userInfo.set(kUnderlyingErrorKey, errorDictionary(*cause));
  return {{kDomainKey, error.domain()}, {kCodeKey, int64_t{error.code()}}, {kUserInfoKey, std::move(userInfo)}};
}

std::optional<Error> errorFrom(const Value& dictionary, int depth = 0) {
  const std::string* domain = dictionary[kDomainKey].string();
  const Value& code = dictionary[kCodeKey];
  if (!domain || !(code.is(Value::Kind::Signed) || code.is(Value::Kind::Unsigned))) return std::nullopt;
  Dictionary userInfo = dictionary[kUserInfoKey].entries();
  const std::optional<Error> cause =
      depth < kPropertyListDepthLimit ? errorFrom(userInfo[kUnderlyingErrorKey], depth + 1) : std::nullopt;
  userInfo.erase(kUnderlyingErrorKey);
  Error error = Error::inDomainNamed(*domain, static_cast<int>(*code.integer())).withUserInfo(std::move(userInfo));
  return cause ? error.withUnderlying(*cause) : error;
}

}  // namespace

PortMessage encodeCreateSession(SendPort callbackPort) {
  PortMessage request = makeRequest(Routine::CreateSession);
  request.addPort(std::move(callbackPort), PortDisposition::MoveSend);
  return request;
}

PortMessage encodeCreateSessionReply(const PortMessage& request, SendPort sessionPort) {
  PortMessage reply = request.makeReply();
  reply.addPort(std::move(sessionPort), PortDisposition::MoveSend).addNDRRecord().add<int32_t>(0);
  return reply;
}

Result<SendPort> decodeCreateSessionReply(const PortMessage& reply) {
  const std::optional<SendPort> session = reply.hasForm(kCreateSessionReplySize, 1) ? reply.port(0) : std::nullopt;
  if (!session) return fail(PortError::TypeError);
  return *session;
}

PortMessage encodeStart(const StartRequest& request) {
  PortMessage message = makeRequest(Routine::Start);
  message.addNDRRecord();
  addString(message, request.source);
  addString(message, request.destination);
  addString(message, request.uniqueIdentifier.value_or(""));
  message.add<int32_t>(request.uniqueIdentifier.has_value()).add(request.flags);
  return message;
}

Result<StartRequest> decodeStart(const PortMessage& message) {
  if (message.id() != static_cast<int32_t>(Routine::Start)) return fail(PortError::BadID);
  if (message.isComplex()) return fail(PortError::BadArguments);
  StartReader reader(message);
  auto source = reader.string();
  auto destination = source ? reader.string() : std::nullopt;
  auto identifier = destination ? reader.string() : std::nullopt;
  const auto hasIdentifier = identifier ? reader.number() : std::nullopt;
  const auto flags = hasIdentifier ? reader.number() : std::nullopt;
  if (!flags || !reader.isAtEnd() || (*hasIdentifier != 0 && *hasIdentifier != 1)) return fail(PortError::BadArguments);
  return StartRequest{std::move(*source), std::move(*destination),
                      *hasIdentifier ? std::move(identifier) : std::nullopt, *flags};
}

Bytes writeStatusPayload(const Status& status) {
  Dictionary payload;
  if (status.url) payload.set(kURLKey, status.url->string());
  if (status.error) payload.merge(errorDictionary(*status.error));
  // Nothing in it is of a kind that a property list lacks, so writing cannot fail.
  return writePropertyList(payload, PropertyListFormat::Binary).value_or(Bytes());
}

Bytes writeStatusPayload(std::optional<URL> url, ErrorDomain domain, int code, std::string description) {
  return writeStatusPayload({std::move(url), Error(domain, code).withDescription(std::move(description))});
}

Result<Status> readStatusPayload(ByteView payload) {
  const Result<Value> root = readPropertyList(payload);
  if (!root) return fail(Errno::IO);
  Status status;
  if (const std::string* text = (*root)[kURLKey].string()) status.url = URL::parse(*text);
  status.error = errorFrom(*root);
  return status;
}

PortMessage encodeStatus(Data payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  PortMessage message(kStatusID);
  message.addRegion(std::move(payload)).addNDRRecord().add<int32_t>(0).add(size);
  return message;
}

Result<Data> decodeStatus(const PortMessage& message) {
  if (message.id() != kStatusID) return fail(PortError::BadID);
  if (!message.hasForm(kStatusSize, 1)) return fail(PortError::BadArguments);
  const std::optional<Data> payload = message.region(0);
  if (!payload || message.read<uint32_t>(kStatusCountOffset) != payload->size()) return fail(PortError::TypeError);
  return *payload;
}

}  // namespace quodra::file_copier
