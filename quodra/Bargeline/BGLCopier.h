// The client of platformd's file copier: one copier copies (or moves) one file or tree into a folder and reports, on
// the run loop where it is scheduled, how that ended.
//
//   const BGLCopierRef copier = BGLCreateCopier(source, inbox, std::nullopt, file_copier::CopierFlag::Copy, callback);
//   BGLCopierScheduleWithRunLoop(copier, RunLoop::current(), mode);
//   BGLCopierStart(copier);
//   ... RunLoop::runInMode(mode, ...) until the callback has run ...
//   BGLCopierInvalidate(copier);
//
// Any thread may call these. The callback runs on the thread of the run loop, and at most once for a copy.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <quodra/Bargeline/BGLRoutines.h>
#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// A plain number, since it comes from the other side of a run loop: values beyond these three can reach a callback.
enum class BGLCopierCallbackType : uint32_t {
  Finished = 1,   // The URL of the copy is given.
  Cancelled = 2,  // Never reported by this client; a cancelled copy fails with POSIX 89.
  Failed = 3,     // The error is given.
};

// The key of the library's errors that holds the source line at which they were made, and the key of its file.
inline constexpr std::string_view kBargelineErrorLineKey = "BargelineErrorLine";
inline constexpr std::string_view kBargelineErrorFileKey = "BargelineErrorFile";

class BGLCopier;
// A copier lives while a reference to it does, and a copier that has not been invalidated keeps a reference to itself.
using BGLCopierRef = std::shared_ptr<BGLCopier>;
using BGLCopierCallback = std::function<void(const BGLCopierRef& copier, BGLCopierCallbackType type,
                                             const std::optional<URL>& url, const std::optional<Error>& error)>;

// Opens a session with the copier. `source` and `destination` are file URLs, the destination a folder. The copier reads
// the source only as `reader`, when that is given and this process is trusted to speak for other users (see
// BGLReader).
Result<BGLCopierRef> BGLCreateCopierAndReturnError(const URL& source, const URL& destination,
                                                   std::optional<std::string> uniqueIdentifier,
                                                   Flags<file_copier::CopierFlag> flags, BGLCopierCallback callback,
                                                   std::optional<BGLReader> reader = std::nullopt);
// The same, null on failure.
BGLCopierRef BGLCreateCopier(const URL& source, const URL& destination, std::optional<std::string> uniqueIdentifier,
                             Flags<file_copier::CopierFlag> flags, BGLCopierCallback callback,
                             std::optional<BGLReader> reader = std::nullopt);

// A copier may be scheduled in several run loops and modes. False for a copier that was invalidated.
bool BGLCopierScheduleWithRunLoop(const BGLCopierRef& copier, const RunLoop& runLoop, std::string_view mode);
void BGLCopierUnscheduleFromRunLoop(const BGLCopierRef& copier, const RunLoop& runLoop, std::string_view mode);

// Asks the service to copy. False, and nothing sent, when a path or the identifier is longer than the protocol allows
// or the request could not be sent.
bool BGLCopierStart(const BGLCopierRef& copier);
bool BGLCopierCancelCopy(const BGLCopierRef& copier);

// Ends the session: the copier's ports are closed and the callback is not called again.
void BGLCopierInvalidate(const BGLCopierRef& copier);

URL BGLCopierCopySourceURL(const BGLCopierRef& copier);
URL BGLCopierCopyDestinationURL(const BGLCopierRef& copier);
std::optional<URL> BGLCopierCopyResultURL(const BGLCopierRef& copier);
std::optional<Error> BGLCopierCopyResultError(const BGLCopierRef& copier);
std::string BGLCopierCopyDescription(const BGLCopierRef& copier);

// How many copiers the process holds that have not been invalidated.
size_t BGLCopierCountLive();

}  // namespace quodra
