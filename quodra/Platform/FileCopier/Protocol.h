// What the file copier of platformd and its clients say to each other over ports. A client opens a session on the
// service's port, giving the port on which it wants to hear how the copy ended; it then starts (or cancels) the copy on
// the session's port. The one status message comes back unanswered. Plain values and functions, for any thread.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Ports/PortError.h>
#include <quodra/Platform/Ports/PortMessage.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra::file_copier {

inline constexpr std::string_view kServiceName = "com.zorvel.bgl";

// Requests to the service. A start's and a cancel's fields follow an NDR record; neither is answered.
enum class Routine : int32_t {
  CreateSession = 954437177,   // the callback port -> the session port, i32
  DestroySession = 954437178,  // on the session port -> return code
  Start = 954437179,           // StartRequest, on the session port
  Cancel = 954437180,          // on the session port
};

// From the service, on the callback port: how the copy ended.
inline constexpr int32_t kStatusID = 954437178;

inline constexpr size_t kCreateSessionReplySize = 52;
inline constexpr size_t kStatusSize = 56;

// A path or identifier in a start request has at most this many bytes, and a NUL after them.
inline constexpr size_t kMaxStringBytes = 1023;

enum class CopierFlag : int32_t {
  Copy = 0x1,
  RemoveSource = 0x2,  // Together with Copy, a move.
};
QD_FLAGS(CopierFlag);

struct StartRequest {
  std::string source;       // A file or a tree.
  std::string destination;  // The folder that receives the copy, made when it is missing.
  std::optional<std::string> uniqueIdentifier;
  int32_t flags = 0;

  bool operator==(const StartRequest&) const = default;
};

inline PortMessage makeRequest(Routine routine) { return PortMessage(static_cast<int32_t>(routine)); }

PortMessage encodeCreateSession(SendPort callbackPort);
PortMessage encodeCreateSessionReply(const PortMessage& request, SendPort sessionPort);
// The session port of a reply whose form is right.
Result<SendPort> decodeCreateSessionReply(const PortMessage& reply);

// A longer string is cut to kMaxStringBytes, as the layout demands; callers refuse such strings before.
PortMessage encodeStart(const StartRequest& request);
Result<StartRequest> decodeStart(const PortMessage& message);

// The outcome that a status message reports. Either may be missing.
struct Status {
  std::optional<URL> url;
  std::optional<Error> error;
};

// A binary property list: "URL", and "Domain", "Code" and "UserInfo" of the error, whose underlying error is written
// in the user information as a dictionary of the same form, without "URL". Values that a property list cannot hold
// are left out.
Bytes writeStatusPayload(const Status& status);
Bytes writeStatusPayload(std::optional<URL> url, ErrorDomain domain, int code, std::string description);
// POSIX 5 when the bytes are no property list.
Result<Status> readStatusPayload(ByteView payload);

PortMessage encodeStatus(Data payload);
// The payload of a status message: BadArguments for a message of the wrong form, TypeError for a wrong payload
// descriptor, BadID for another message.
Result<Data> decodeStatus(const PortMessage& message);

}  // namespace quodra::file_copier
