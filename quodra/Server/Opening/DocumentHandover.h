// Handing a document over to an application that cannot read it where it lies: the daemon copies (or moves) it into
// the application's inbox through the file copier of platformd, and the application is opened with the copy. Only the
// daemon hands documents over; any of its threads may call these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Bargeline/BGLRoutines.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// The directory URL of the application's inbox, or nothing when it has no container (or an identifier that cannot
// name a folder).
std::optional<URL> _QDGetInboxURLForAppIdentifier(std::string_view bundleIdentifier);

// Called once, from the hand-over's own thread: the copy's URL or an error. A copier that could not be started, or that
// ended without saying how, is POSIX 5.
using DocumentHandoverCompletion = UniqueFunction<void(std::optional<URL> copy, std::optional<Error> error)>;

// Copies (or, with `move`, moves) the file at `source` into `inbox` on a thread of its own and returns at once.
// `documentIdentifier` names the copy for the copier when given. The copier reads the file only as `reader`, the user
// who asked for the opening, and only the file that the reader opened, when that is given.
void _QDCopyOrMoveFileResource(const URL& source, std::optional<std::string> documentIdentifier, const URL& inbox,
                               bool move, BGLReader reader, DocumentHandoverCompletion completion);

}  // namespace quodra
