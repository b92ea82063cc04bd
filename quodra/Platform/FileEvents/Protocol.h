// What the file-system events service and its clients say to each other over ports. Requests go to the service's public
// port or to a stream's private one; batches of events come back, unanswered, on a port that the client made.
// Plain values and functions, for any thread.
#pragma once

#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Ports/PortError.h>
#include <quodra/Platform/Ports/PortMessage.h>

namespace quodra::file_events {

inline constexpr std::string_view kServiceName = "com.zorvel.Korrents";

// A request's fields follow an NDR record, and a reply's the return code.
enum class Routine : int32_t {
  Register = 66000,                // Registration -> the private port
  Flush = 66001,                   // -> u64 the last ID sent to the stream; on the private port
  GetServerUUID = 66002,           // i32 device -> 36 characters
  GetCurrentEventID = 66003,       // -> u64 ID
  GetLastEventBeforeTime = 66004,  // i32 device, u64 seconds -> u64 ID
  PurgeEvents = 66005,             // i32 device, u64 ID -> i32 result
  Unregister = 66006,              // on the private port
  Callback = 67000,                // a batch, to the client
};

inline constexpr size_t kDeviceOffset = 32;
inline constexpr size_t kOperandOffset = 36;  // A time or an ID after the device, and every answer.
inline constexpr size_t kRegisterReplySize = 40;
inline constexpr size_t kUUIDTextSize = 36;
inline constexpr std::string_view kNoUUID = "NO-UUID";

inline constexpr uint64_t kSinceNow = UINT64_MAX;
// The one flag of a stream that concerns the service: send file identifiers.
inline constexpr uint32_t kExtendedDataFlag = 0x40;

// The bits that the service sets. The client translates them, and others, into its public flags.
enum class Flag : uint32_t {
  Created = 0x1,
  Removed = 0x2,
  StatusChanged = 0x4,
  Renamed = 0x8,
  Modified = 0x10,
  IsFile = 0x800000,
  IsFolder = 0x1000000,
  HistoryDone = 0x8000000,
  MustScan = 0x20000000,
  ServiceDropped = 0x40000000,
  KernelDropped = 0x80000000,
};
QD_FLAGS(Flag);

struct Event {
  std::string path;
  Flags<Flag> flags;
  uint64_t id = 0;
  uint64_t fileID = 0;  // 0 when it is not known.
};

struct Registration {
  int32_t device = 0;  // Paths are relative to its mount point; with 0 they are absolute.
  std::vector<std::string> paths;
  std::vector<std::string> exclusions;
  uint64_t latency = 0;  // Microseconds.
  uint32_t flags = 0;
  uint64_t sinceWhen = kSinceNow;
};

inline PortMessage makeRequest(Routine routine) { return PortMessage(static_cast<int32_t>(routine)); }

// The port for the events is the message's first descriptor.
PortMessage encodeRegistration(const Registration& registration, SendPort eventPort);
Result<Registration> decodeRegistration(const PortMessage& message);

PortMessage encodeBatch(std::span<const Event> events);

// A batch as it arrived: its form is right, and its contents are still to be distrusted.
struct Batch {
  uint32_t eventCount = 0;
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> flags;
  std::vector<uint64_t> ids;
  Data blob;

  // `index` is inside all three arrays. Nothing when the event's path is not inside the blob.
  std::optional<Event> event(size_t index) const;
};
Result<Batch> decodeBatch(const PortMessage& message);

}  // namespace quodra::file_events
