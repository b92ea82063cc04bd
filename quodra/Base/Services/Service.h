// The daemon's services as a client sees them. Each keeps one connection for the process, made on first use and again
// after the daemon has gone away. Any thread may use them.
//
//   Result<URL> target = _QDDReadService.call(messages::getURLOverrideForURL, url);
#pragma once

#include <quodra/Base/Defaults.h>
#include <quodra/Platform/Messages/Connection.h>

namespace quodra {

struct _QDDService {
  std::string serviceName() const;
  std::shared_ptr<Connection> ParlonConnectionToService() const;

  // As MessageTarget's.
  template <class R, class... Args>
  Result<R> call(const Message<R(Args...)>& message, const std::type_identity_t<Args>&... arguments) const {
    return ParlonConnectionToService()->call(message, arguments...);
  }
  template <class Signature, class... ArgumentsAndCompletion>
  void callAsync(const Message<Signature>& message, ArgumentsAndCompletion&&... rest) const {
    ParlonConnectionToService()->callAsync(message, std::forward<ArgumentsAndCompletion>(rest)...);
  }
  template <class... Args>
  Result<> send(const Message<OneWay(Args...)>& message, const std::type_identity_t<Args>&... arguments) const {
    return ParlonConnectionToService()->send(message, arguments...);
  }

  // See Connection::connectAhead().
  void connectAhead() const { ParlonConnectionToService()->connectAhead(); }

  std::string_view name;  // For logs.
  QDDConnectionType connectionType;
};

inline constexpr _QDDService _QDDReadService{"_QDDReadService", QDDConnectionType::Read};
inline constexpr _QDDService _QDDModifyService{"_QDDModifyService", QDDConnectionType::Modify};
inline constexpr _QDDService _QDInstallationService{"_QDInstallationService", QDDConnectionType::Installation};
inline constexpr _QDDService _QDDOpenService{"_QDDOpenService", QDDConnectionType::Open};
inline constexpr _QDDService _QDDDeviceIdentifierService{"_QDDDeviceIdentifierService",
                                                         QDDConnectionType::DeviceIdentifiers};

}  // namespace quodra
