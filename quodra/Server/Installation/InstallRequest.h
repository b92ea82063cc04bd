// One install or uninstall request inside the daemon, from its arrival to its answer. While it lives, it is in the
// installing group and keeps the daemon from stopping. One thread uses it at a time.
#pragma once

#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Server/Services/Client.h>
#include <quodra/Workspace/Installation/Operations.h>

namespace quodra {

using BundleIdentifiers = std::vector<std::string>;

class InstallRequest {
 public:
  // Without a reply it is a request that the daemon makes on the client's behalf, of which the client hears nothing.
  InstallRequest(_QDDClient client, std::string identifier, Dictionary options, QDOperationType type,
                 std::optional<Reply<BundleIdentifiers>> reply);
  InstallRequest(const InstallRequest&) = delete;
  ~InstallRequest();

  // A client that has gone away misses these, and the work goes on.
  void sendCallbackWithDictionary(const Dictionary& report) const;
  // Ends the callbacks, and replies.
  void answer(const Result<BundleIdentifiers>& outcome) const;

  const _QDDClient client;
  const std::string identifier;  // Empty when the client named none.
  const Dictionary options;
  const QDOperationType type;
  bool hasAskedForSynchronization = false;

 private:
  const std::optional<Reply<BundleIdentifiers>> _reply;
  const Transaction _transaction;
};

}  // namespace quodra
