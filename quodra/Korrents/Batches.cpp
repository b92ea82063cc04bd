#include <quodra/Korrents/Batches.h>
#include <quodra/Korrents/Complaints.h>

namespace quodra::korrents {
namespace {

using EventFlags = Flags<KorrentEventFlag>;

// From the service's bits to the public ones, named or not. Bits that are not listed are dropped.
constexpr std::pair<uint32_t, uint32_t> kPublicFlags[] = {
    {0x00000001, 0x00000100}, {0x00000002, 0x00000200}, {0x00000004, 0x00000400}, {0x00000008, 0x00000800},
    {0x00000010, 0x00001000}, {0x00000020, 0x00001000}, {0x00000040, 0x0000A000}, {0x00000080, 0x00000100},
    {0x00000100, 0x00004000}, {0x00000200, 0x00008000}, {0x00000400, 0x00008000}, {0x00004000, 0x00400000},
    {0x00080000, 0x00200000}, {0x00100000, 0x00100000}, {0x00200000, 0x00080000}, {0x00400000, 0x00040000},
    {0x00800000, 0x00010000}, {0x01000000, 0x00020000}, {0x02000000, 0x00000040}, {0x04000000, 0x00000080},
    {0x08000000, 0x00000010}, {0x10000000, 0x00000008}, {0x20000000, 0x00000001}, {0x40000000, 0x00000002},
    {0x80000000, 0x00000004},
};

// Only an event with one of these is about one file, and so can have its identifier.
constexpr EventFlags kItemFlags = EventFlags::fromBits(0x77FF00);

EventFlags translate(Flags<file_events::Flag> flags) {
  uint32_t bits = 0;
  for (const auto& [from, to] : kPublicFlags) bits |= flags.bits() & from ? to : 0;
  return EventFlags::fromBits(bits);
}

bool hasSoundCounts(const file_events::Batch& batch, std::string_view function) {
  if (batch.eventCount == 0) complain("Korrents: %s: WARNING: num_paths == 0", function);
  return require(batch.eventCount == batch.offsets.size(), "num_paths == path_offsetsCnt", function) &&
         require(batch.eventCount == batch.flags.size(), "num_paths == event_flagsCnt", function) &&
         require(batch.eventCount == batch.ids.size(), "num_paths == event_timesCnt", function);
}

}  // namespace

std::vector<KorrentEvent> KorrentsD2F_server(const PortMessage& message, const file_events::Registration& stream) {
  const Result<file_events::Batch> batch = file_events::decodeBatch(message);
  if (!batch || !hasSoundCounts(*batch, __func__)) return {};

  std::vector<KorrentEvent> events;
  for (size_t i = 0; i < batch->eventCount; ++i) {
    std::optional<file_events::Event> event = batch->event(i);
    if (!require(event.has_value(), "path_offsets[i] < paths_blobCnt", __func__)) continue;
    const EventFlags flags = translate(event->flags);
    if (flags.has(KorrentEventFlag::ServiceDropped | KorrentEventFlag::KernelDropped)) {
      for (const std::string& path : stream.paths)
        events.push_back({path, flags | KorrentEventFlag::MustScanSubtree, event->id});
      continue;
    }
    events.push_back({std::move(event->path), flags, event->id});
    const bool hasFileID =
        (stream.flags & file_events::kExtendedDataFlag) && flags.has(kItemFlags) && event->fileID != 0;
    if (hasFileID) events.back().fileID = static_cast<int64_t>(event->fileID);
  }
  return events;
}

}  // namespace quodra::korrents
