#include <quodra/Platform/FileEvents/Protocol.h>

namespace quodra::file_events {
namespace {

constexpr size_t kRegistrationSize = 144;
constexpr size_t kRegistrationDescriptors = 5;
constexpr size_t kRegistrationFieldsOffset = 96;
constexpr size_t kBatchSize = 104;
constexpr size_t kBatchDescriptors = 4;
constexpr size_t kBatchFieldsOffset = 84;

// Strings with their terminators, back to back, and where each begins.
struct PathList {
  Bytes offsets;
  Bytes blob;

  void add(std::string_view path) {
    append(offsets, bytesOf(static_cast<uint32_t>(blob.size())));
    append(blob, asBytes(path));
    blob.push_back(0);
  }
  uint32_t count() const { return static_cast<uint32_t>(offsets.size() / sizeof(uint32_t)); }
  uint32_t blobSize() const { return static_cast<uint32_t>(blob.size()); }
};

PathList listOf(const std::vector<std::string>& paths) {
  PathList list;
  for (const std::string& path : paths) list.add(path);
  return list;
}

std::optional<std::string_view> pathAt(ByteView blob, size_t offset) {
  const size_t end = asText(blob).find('\0', offset);
  if (end == std::string_view::npos) return std::nullopt;
  return asText(blob).substr(offset, end - offset);
}

// Reads, in order, the fields and regions of a message whose form has been checked.
class Reader {
 public:
  Reader(const PortMessage& message, size_t firstField, size_t firstRegion)
      : _message(message), _offset(firstField), _region(firstRegion) {}

  template <class T>
  T field() {
    return *_message.read<T>(std::exchange(_offset, _offset + sizeof(T)));
  }

  // The next region, whose number of elements is the next field.
  Result<Data> region(size_t elementSize = 1) {
    const std::optional<Data> region = _message.region(_region++);
    if (!region || region->size() != field<uint32_t>() * elementSize) return fail(PortError::TypeError);
    return *region;
  }

  template <class T>
  Result<std::vector<T>> array() {
    const Data bytes = QD_TRY(region(sizeof(T)));
    std::vector<T> elements;
    for (size_t at = 0; at < bytes.size(); at += sizeof(T)) elements.push_back(loadUnaligned<T>(&bytes.bytes()[at]));
    return elements;
  }

  // Paths do not overlap, so that a small message cannot stand for a huge list.
  Result<std::vector<std::string>> paths() {
    const auto count = field<uint32_t>();
    const std::vector<uint32_t> offsets = QD_TRY(array<uint32_t>());
    const Data blob = QD_TRY(region());
    if (count != offsets.size()) return fail(PortError::BadArguments);
    std::vector<std::string> paths;
    size_t end = 0;
    for (const uint32_t offset : offsets) {
      const std::optional<std::string_view> path = pathAt(blob, offset);
      if (!path || offset < end) return fail(PortError::BadArguments);
      end = offset + path->size() + 1;
      paths.emplace_back(*path);
    }
    return paths;
  }

 private:
  const PortMessage& _message;
  size_t _offset;
  size_t _region;
};

}  // namespace

PortMessage encodeRegistration(const Registration& registration, SendPort eventPort) {
  const PathList lists[] = {listOf(registration.paths), listOf(registration.exclusions)};
  PortMessage message = makeRequest(Routine::Register);
  message.addPort(std::move(eventPort), PortDisposition::MakeSend);
  for (const PathList& list : lists) message.addRegion(list.offsets).addRegion(list.blob);
  message.addNDRRecord().add(registration.device);
  for (const PathList& list : lists) message.add(list.count()).add(list.count()).add(list.blobSize());
  message.add(registration.latency).add(registration.flags).add(registration.sinceWhen);
  return message;
}

Result<Registration> decodeRegistration(const PortMessage& message) {
  if (!message.hasForm(kRegistrationSize, kRegistrationDescriptors)) return fail(PortError::BadArguments);
  if (!message.port(0)) return fail(PortError::TypeError);
  Reader reader(message, kRegistrationFieldsOffset, 1);
  Registration registration;
  registration.device = reader.field<int32_t>();
  registration.paths = QD_TRY(reader.paths());
  registration.exclusions = QD_TRY(reader.paths());
  registration.latency = reader.field<uint64_t>();
  registration.flags = reader.field<uint32_t>();
  registration.sinceWhen = reader.field<uint64_t>();
  return registration;
}

PortMessage encodeBatch(std::span<const Event> events) {
  PathList list;
  Bytes flags, ids;
  for (const Event& event : events) {
    list.add(event.path);
    if (event.fileID != 0) append(list.blob, bytesOf(event.fileID));
    append(flags, bytesOf(event.flags));
    append(ids, bytesOf(event.id));
  }
  PortMessage message = makeRequest(Routine::Callback);
  message.addRegion(list.offsets).addRegion(std::move(flags)).addRegion(std::move(ids)).addRegion(list.blob);
  message.addNDRRecord().add(list.count()).add(list.count()).add(list.count()).add(list.count()).add(list.blobSize());
  return message;
}

Result<Batch> decodeBatch(const PortMessage& message) {
  if (Routine{message.id()} != Routine::Callback) return fail(PortError::BadID);
  if (!message.hasForm(kBatchSize, kBatchDescriptors)) return fail(PortError::BadArguments);
  Reader reader(message, kBatchFieldsOffset, 0);
  Batch batch;
  batch.eventCount = reader.field<uint32_t>();
  batch.offsets = QD_TRY(reader.array<uint32_t>());
  batch.flags = QD_TRY(reader.array<uint32_t>());
  batch.ids = QD_TRY(reader.array<uint64_t>());
  batch.blob = QD_TRY(reader.region());
  return batch;
}

std::optional<Event> Batch::event(size_t index) const {
  const std::optional<std::string_view> path = pathAt(blob, offsets[index]);
  if (!path) return std::nullopt;
  Event event{std::string(*path), Flags<Flag>::fromBits(flags[index]), ids[index]};
  // A file identifier may lie between the path's terminator and the next path.
  const size_t end = offsets[index] + path->size() + 1;
  const size_t next = std::min<size_t>(index + 1 < offsets.size() ? offsets[index + 1] : SIZE_MAX, blob.size());
  if (next >= end + sizeof event.fileID) event.fileID = loadUnaligned<uint64_t>(&blob.bytes()[end]);
  return event;
}

}  // namespace quodra::file_events
