#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/ServerRegistration.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Server/Registration/ItemRegistration.h>

namespace quodra {
namespace {

void announceBundle(const QDDatabase& db, BundleUnit unit, RegistrationOptions options) {
  auto notification = _QDBundleGetRegistrationNotification(db, unit, options, kApplicationRegisteredNotification);
  if (!notification) return;
  _QDServer_GetIOQueue().async([notification = std::move(*notification), transaction = Transaction()] {
    postDistributedNotification(notification.name, notification.userInfo);
  });
}

Result<RegisteredItem> registerItem(const QDRegistrationInfo& info, ByteView alias,
                                    const std::optional<RegistrationData>& data, const Dictionary* installation) {
  if (info.version != kRegistrationInfoVersion) return fail(Status::ServerCommunication);
  QDContext context = QD_TRY(_QDContextInit());
  RegisteredItem item{QD_TRY(_QDServerItemInfoRegistration(context, info, alias, data, installation))};
  _QDDatabaseCommit();

  const QDBundleData* bundle = _QDBundleGet(context.db(), item.outcome.unit);
  if (bundle && info.action == RegistrationAction::Bundle) {
    announceBundle(context.db(), item.outcome.unit, info.options);
    item.bundleIdentifier = copyString(context.db(), bundle->exactIdentifier);
  }
  return item;
}

}  // namespace

Result<RegisteredItem> _QDServer_RegisterItemInfo(const QDRegistrationInfo& info, ByteView alias,
                                                  const std::optional<RegistrationData>& data,
                                                  const Dictionary* installation) {
  detail::logStep(LogStep::Register, TransactionPhase::Start, false, {}, "_QDServerRegisterItemInfo begin");
  Result<RegisteredItem> item = [&]() -> Result<RegisteredItem> {
    const DirtySentinel sentinel = QD_TRY(DirtySentinel::make());
    return registerItem(info, alias, data, installation);
  }();
  _QDLogStepFinished(LogStep::Register, item.has_value(), item ? item->bundleIdentifier.value_or("") : "",
                     "_QDServerRegisterItemInfo result = %@", static_cast<int>(statusOf(item)));
  return item;
}

}  // namespace quodra
