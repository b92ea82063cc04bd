// The requests of the copier's protocol, one function each. Any thread may call them.
#pragma once

#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra {

// To the service's port: opens a session whose outcome is reported on `callbackPort`. Answers the session's port.
Result<SendPort> BGL_create_session(const SendPort& service, SendPort callbackPort);

// To a session's port. Destroying a session cancels its copy, and waits for the service's answer; the others do not.
Result<> BGL_destroy_session(const SendPort& session);
// The source is read as `reader` when that is given and this process may speak for other users.
Result<> BGL_start(const SendPort& session, const file_copier::StartRequest& request,
                   const std::optional<Credentials>& reader);
Result<> BGL_cancel(const SendPort& session);

}  // namespace quodra
