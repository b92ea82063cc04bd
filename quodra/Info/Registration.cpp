/*
 * Finds the record of a bundle's node and, when the caller passes an installation dictionary,
 * first registers the bundle if that is needed. _QDFindOrRegisterBundleNode settles the class,
 * planRegistration chooses between the existing record and a container to register in,
 * _QDRegisterBundleNode has the node described, and _QDDispatchRegistration hands the work to the
 * server or does it in this process. Nested applications follow once their enclosing bundle has
 * been registered. Without an installation dictionary, _QDFindOrRegisterBundleNode only looks up.
 */
#include <algorithm>

#include <quodra/Base/Bundles/RegistrationWarning.h>
#include <quodra/Base/Defaults.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Info/Libraries.h>
#include <quodra/Info/Messages.h>
#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/Records/RecordBuilder.h>
#include <quodra/Info/Registration.h>
#include <quodra/Info/ServerRegistration.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr QDBundleClass kRegistrableClasses[] = {QDBundleClass::Application, QDBundleClass::CoreTypes,
                                                 QDBundleClass::VPNPlugin, QDBundleClass::SystemPlaceholder};

// Each prefix ends in a slash, so "/ApplicationsOld/A.app" does not match "/Applications/".
constexpr std::string_view kTrustedPrefixes[] = {"/Applications/", "/System/Library/", "/Developer/Applications/",
                                                 "/Network/Applications/"};

// The path on the device is "/" and the one relative to its root.
bool isTrustedByPlace(const QDRegistrationInfo& info, std::string_view realPath) {
  // A nested item gets its Trusted option from the enclosing bundle's outcome, not from its own
  // path.
  if (info.options.has(RegistrationOption::NestedItem) || info.userID != 0) return false;
  const std::optional<std::string_view> relative = pathRelativeTo(realPath, deviceRoot());
  return relative && std::ranges::any_of(kTrustedPrefixes, [&](std::string_view prefix) {
           // The relative path has no leading slash, so the prefix gives up its own:
           // "Applications/A.app" is compared with "Applications/".
           return relative->starts_with(prefix.substr(1));
         });
}

bool hasBundleFlag(const QDContext& context, BundleUnit unit, BundleFlag flag) {
  const QDBundleData* record = _QDBundleGet(context.db(), unit);
  return record && record->_bundleFlags.has(flag);
}

// The zero unit for a node without a record.
Result<BundleUnit> lookUp(const QDContext& context, const FSNode& node) {
  Result<BundleUnit> unit = _QDBundleFindWithNode(context, node);
  // Other failures are passed on, so that a failed lookup is not taken for a node that was never
  // registered.
  if (unit.is(Status::NotFound)) return BundleUnit();
  return unit;
}

bool willDo(const QDContext& context, const FSNode& node, RegistrationOptions options, BundleUnit unit) {
  const QDBundleData* record = _QDBundleGet(context.db(), unit);
  return record && !_QDBundleNeedsRegistration(context, node, options, *record);
}

Result<RegistrationOutcome> requestBundleRegistration(QDContext& context, ContainerUnit container, const FSNode& node,
                                                      RegistrationOptions options, const Dictionary* installation,
                                                      BundleUnit replaced, std::optional<QDBundleClass> nodeClass) {
  const QDBundleClass bundleClass = nodeClass ? *nodeClass : _QDGetBundleClassForNode(&context, node);
  // These two classes are refused even when the SystemLibrary option let the node past the class
  // check in _QDFindOrRegisterBundleNode.
  if (bundleClass == QDBundleClass::None || bundleClass == QDBundleClass::Framework)
    return fail(Status::NotRegistrable);

  QDRegistrationInfo info(RegistrationAction::Bundle, bundleClass, options, container, replaced);
  QD_TRY(describeBundleNode(context, node, info));
  const Bytes bookmark = QD_TRY(FSNodeBookmarkDataCreateFromFSNode(node));
  if (isTrustedByPlace(info, QD_TRY(_FSNodeGetPath(node)))) info.options.set(RegistrationOption::Trusted);
  return _QDDispatchRegistration(context, info, bookmark, node.URL(), installation);
}

// One that fails does not fail the bundle that encloses it.
void registerNestedApplications(QDContext& context, ContainerUnit container, const RegistrationOutcome& enclosing,
                                RegistrationOptions options, const Dictionary& installation) {
  options.set(RegistrationOption::NestedItem);
  // The enclosing outcome alone decides: the option is cleared when childItemsTrusted is false,
  // even if the enclosing bundle was registered with it.
  options.set(RegistrationOption::Trusted, enclosing.childItemsTrusted);
  for (const URL& url : enclosing.nestedApplications) {
    // The outcome is dropped, so applications nested inside this one are not followed from here.
    if (const Result<FSNode> node = FSNodeCreateWithURL(url))
      _QDRegisterBundleNode(context, container, *node, options, &installation).ignore();
  }
}

Result<BundleUnit> registerIfNeeded(QDContext& context, const FSNode& node, RegistrationOptions options,
                                    const Dictionary& installation, std::optional<QDBundleClass> nodeClass) {
  const RegistrationPlan plan = QD_TRY(planRegistration(context, node, options));
  if (!plan.isNeeded()) return plan.existing;

  // An existing record that is not marked LaunchDisabled passes the Trusted option on to the
  // record that replaces it.
  if (plan.existing && !hasBundleFlag(context, plan.existing, BundleFlag::LaunchDisabled))
    options.set(RegistrationOption::Trusted);
  const RegistrationOutcome outcome =
      QD_TRY(_QDRegisterBundleNode(context, plan.container, node, options, &installation, plan.existing, nodeClass));
  registerNestedApplications(context, plan.container, outcome, options, installation);

  if (wantsContextUpdate(options)) {
    QD_TRY(_QDContextUpdate(context, true));
    // The unit is looked up again after the update, since otherwise the caller could get one that
    // the updated context does not hold.
    if (!_QDBundleGet(context.db(), outcome.unit)) return fail(Status::NoRecord);
  }
  return outcome.unit;
}

Result<FoundBundle> findBundleOfExecutable(QDContext& context, const FSNode& executable, RegistrationOptions options) {
  const std::optional<URL> url = Bundle::urlHoldingExecutable(executable.URL());
  if (!url) return fail(Status::NotFound);
  const FSNode node = QD_TRY(FSNodeCreateWithURL(*url));
  // Clearing the option keeps _QDFindOrRegisterBundleNode from coming back here for the enclosing
  // bundle, so the search goes up one step only. With the null installation below, that bundle is
  // looked up and not registered.
  options.clear(RegistrationOption::EnclosingBundle);
  return FoundBundle{QD_TRY(_QDFindOrRegisterBundleNode(context, node, std::nullopt, options, nullptr)).unit, true};
}

// Passes on only the unit. Whether it is that of an enclosing bundle is lost, so a caller that
// needs to know uses _QDFindOrRegisterBundleNode.
class BundleRegistrar final : public Registrar {
  Result<BundleUnit> findOrRegisterBundleNode(QDContext& context, const FSNode& node, RegistrationOptions options,
                                              const Dictionary* installation) override {
    return QD_TRY(_QDFindOrRegisterBundleNode(context, node, std::nullopt, options, installation)).unit;
  }
};

}  // namespace

Result<FoundBundle> _QDFindOrRegisterBundleNode(QDContext& context, const FSNode& node,
                                                std::optional<QDBundleClass> bundleClass, RegistrationOptions options,
                                                const Dictionary* installation) {
  // The class that the node has of itself is worked out once; one that the caller gives is not the node's.
  std::optional<QDBundleClass> nodeClass;
  if (!bundleClass) bundleClass = nodeClass = _QDGetBundleClassForNode(&context, node);
  // SystemLibrary also switches off the class check below, so it has to be settled first.
  if (bundleClass == QDBundleClass::CoreTypes) options.set(RegistrationOption::SystemLibrary);
  if (!options.has(RegistrationOption::SystemLibrary) && std::ranges::count(kRegistrableClasses, *bundleClass) == 0)
    return fail(Status::NotRegistrable);

  const BundleUnit unit =
      QD_TRY(installation ? registerIfNeeded(context, node, options, *installation, nodeClass) : lookUp(context, node));
  // When this search fails, a record marked ExecutableForBundle is still returned as the result;
  // without a record the answer is NotFound, not the failure of the search.
  if (options.has(RegistrationOption::EnclosingBundle) &&
      (!unit || hasBundleFlag(context, unit, BundleFlag::ExecutableForBundle))) {
    if (Result<FoundBundle> enclosing = findBundleOfExecutable(context, node, options)) return enclosing;
  }
  if (!unit) return fail(Status::NotFound);
  return FoundBundle{unit};
}

Result<> _QDRegisterNode(const FSNode& node, RegistrationOptions options) {
  QDContext context = QD_TRY(_QDContextInit());
  const Result<FoundBundle> found =
      _QDFindOrRegisterBundleNode(context, node, std::nullopt, options | RegistrationOption::PlainURL, nullptr);
  // Finding the enclosing bundle is a success for the lookup but a failure here. After that only
  // NotRegistrable leads on to the library test; any other status is returned as it is.
  if (found && found->isEnclosingBundle) return fail(Status::ExecutableOfBundle);
  if (!found.is(Status::NotRegistrable)) return found.status();

  const std::optional<LibraryPlace> place = _QDGetLibraryBundleIdentifierAndItemIndexForNode(context, node);
  // For an item inside a library the NotRegistrable status stands; only the library itself is
  // registered.
  if (!place || place->itemIndex) return found.status();
  return _QDRegisterLibrary(context, place->identifier, RegistrationOption::Force);
}

// With neither Force nor IfModified, a changed node needs nothing as long as the database is
// seeded. While it is not seeded, the answer is true whatever the options.
bool _QDBundleNeedsRegistration(const QDContext& context, const FSNode& node, RegistrationOptions options,
                                const QDBundleData& record) {
  return options.has(RegistrationOption::Force) ||
         (options.has(RegistrationOption::IfModified) && _QDNodeHasChanged(node, record)) ||
         !_QDDatabaseGetIsSeeded(context.db());
}

Result<RegistrationOutcome> _QDRegisterBundleNode(QDContext& context, ContainerUnit container, const FSNode& node,
                                                  RegistrationOptions options, const Dictionary* installation,
                                                  BundleUnit replaced, std::optional<QDBundleClass> nodeClass) {
  // Cleared before the request, so that a warning left by an earlier one is not taken for this
  // one's.
  forgetLastRegistrationWarning();
  Result<RegistrationOutcome> outcome =
      requestBundleRegistration(context, container, node, options, installation, replaced, nodeClass);
  if (installation) {
    _QDLogStepFinished(LogStep::Register, outcome.has_value(), textOf((*installation)[kRBBundleIdentifierKey]),
                       "Registered bundle status = %d", statusOf(outcome));
  }
  return outcome;
}

Result<RegistrationPlan> planRegistration(QDContext& context, const FSNode& node, RegistrationOptions options) {
  BundleUnit existing = QD_TRY(lookUp(context, node));
  // Asked first, so that no container is registered for a node whose record can stay as it is.
  if (willDo(context, node, options, existing)) return RegistrationPlan{existing};
  const ContainerUnit container = QD_TRY(_QDContainerFindOrRegisterWithNode(context, node, options));
  // Registering a new volume lets others in, who may have registered the node too.
  existing = QD_TRY(lookUp(context, node));
  // The container goes into the plan only if the node still has to be registered.
  return RegistrationPlan{existing, willDo(context, node, options, existing) ? ContainerUnit() : container};
}

// A failure at any step leaves `info` partly filled, so the caller must give it up, as
// requestBundleRegistration does.
Result<> describeBundleNode(QDContext& context, const FSNode& node, QDRegistrationInfo& info) {
  info.itemFlags = QD_TRY(_QDCopyInfoForNode(&context, node, InfoRequest::BasicFlags)).flags;
  QD_TRY(Copy_FSNode_Into_QDRegistrationInfo(node, info));
  info.inoBundle = QD_TRY(FSNodeGetInodeNumber(node));
  return {};
}

Result<RegistrationOutcome> _QDDispatchRegistration(QDContext& context, QDRegistrationInfo info, ByteView bookmark,
                                                    const URL& bundleURL, const Dictionary* installation) {
  // With a server, the request goes out without registration data, and this process neither reads
  // that data nor commits.
  if (_QDDefaults::sharedInstance().hasServer() && !info.options.has(RegistrationOption::InProcess))
    return _QDRegisterItemInfo(info, Data(copyBytes(bookmark)), std::nullopt, bundleURL, installation);

  std::optional<RegistrationData> data = _QDCreateRegistrationData(&context, info, bundleURL, installation);
  Result<RegistrationOutcome> outcome = _QDServerItemInfoRegistration(context, info, bookmark, data, installation);
  // Only a success is committed, while the data is disposed of after a failure too.
  if (outcome) _QDDatabaseCommit();
  RegistrationDataAhead::dispose(std::move(data));
  return outcome;
}

Registrar& bundleRegistrar() {
  // Made on first use and never destroyed, so the reference stays valid even while static objects
  // are torn down at exit.
  static auto& registrar = *new BundleRegistrar;
  return registrar;
}

}  // namespace quodra
