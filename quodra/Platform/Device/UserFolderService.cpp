#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/UserFolderService.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Messages/ConnectionError.h>

namespace quodra {

Result<> askToPutUserDirectoryInPlace(std::string_view freshName) {
  const auto connection = Connection::toService(std::string(user_folders::kServiceName));
  const Result<> put = connection->call(user_folders::putInPlace, std::string(freshName));
  connection->invalidate();
  if (put || !isConnectionError(put.error())) return put;
  return fail(makeError(Errno::AccessDenied)
                  .withDescription(format("Another user has taken %@, and only platformd can set it aside.",
                                          userDirectoryPath(::geteuid())))
                  .withUnderlying(put.error()));
}

}  // namespace quodra
