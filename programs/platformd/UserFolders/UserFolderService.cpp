/*
 * Listens under the service's name and offers each client one call, which puts a freshly named
 * folder in the place of the user's own. The user is taken from the credentials of the
 * connection's peer, not from the call's arguments, so a client chooses nothing but the folder's
 * name.
 */
#include <programs/platformd/UserFolders/UserFolderService.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/UserFolderService.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra::platformd {
namespace {

class UserFolderService final : public Service {
 public:
  explicit UserFolderService(Listener listener) : _listener(std::move(listener)) {}

 private:
  Listener _listener;
};

}  // namespace

// A caller names only a folder of its own, and only its own user's place is changed.
StartedService startUserFolderService() {
  Listener listener = QD_TRY(Listener::bind(user_folders::kServiceName));
  listener.resume([](const std::shared_ptr<Connection>& client) {
    // Built at the first connection and shared by the later ones. It is never deleted, so no
    // connection can outlive it.
    static const auto& interface = *new Interface<Connection>(
        Interface<Connection>().on(user_folders::putInPlace, [](Connection& client, const std::string& freshName) {
          return putUserDirectoryInPlace(client.peer().credentials().user, freshName);
        }));
    client->setExportedObject(interface.boundTo(client));
    return true;
  });
  return std::make_unique<UserFolderService>(std::move(listener));
}

}  // namespace quodra::platformd
