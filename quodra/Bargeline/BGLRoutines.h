// The requests of the copier's protocol, one function each. Any thread may call them.
#pragma once

#include <memory>
#include <optional>

#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra {

// For a process that is trusted to ask for copies on other users' behalf: the user as whom the copier reads, and what
// the process has already judged for her. With the source, the copier copies that open file or directory and looks up
// by name only the folder that holds it; with the allowance, the copy fails with POSIX 69 once it would make more.
struct BGLReader {
  BGLReader(Credentials credentials, std::shared_ptr<const FileDescriptor> source = nullptr,
            std::optional<CopyAllowance> allowance = std::nullopt)
      : credentials(std::move(credentials)), source(std::move(source)), allowance(allowance) {}

  Credentials credentials;
  std::shared_ptr<const FileDescriptor> source;
  std::optional<CopyAllowance> allowance;
};

// To the service's port: opens a session whose outcome is reported on `callbackPort`. Answers the session's port.
Result<SendPort> BGL_create_session(const SendPort& service, SendPort callbackPort);

// To a session's port. Destroying a session cancels its copy, and waits for the service's answer; the others do not.
Result<> BGL_destroy_session(const SendPort& session);
// The source is read as `reader` when that is given and this process may speak for other users.
Result<> BGL_start(const SendPort& session, const file_copier::StartRequest& request,
                   const std::optional<BGLReader>& reader);
Result<> BGL_cancel(const SendPort& session);

}  // namespace quodra
