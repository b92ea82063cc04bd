#include <algorithm>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Entitlements.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/URLs/URLOverrides.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

constexpr QDVersionNumber kFirstSDKThatDeclaresSchemes = _QDMakeVersionNumber(9, 0, 0);

std::string schemesFilePath() {
  const std::optional<URL> file = _QDDefaults::sharedInstance().queriedSchemesMapFileURL();
  QD_ASSERT(file, "Failed to get URL for qdd-schemes file");
  return file->path();
}

struct SchemeHandling {
  bool hasHandler = false;
  bool isAlwaysCheckable = false;  // That the system's own applications are there is no secret.
};

SchemeHandling handlingOfScheme(std::string_view scheme) {
  if (scheme == kAudioPluginScheme) return {.hasHandler = true, .isAlwaysCheckable = true};
  SchemeHandling handling;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return handling;
  _QDEnumerateSchemeClaims(
      *context, scheme, [&](const QDClaimData& claim, const QDBundleData&, const StringCharacters&) {
        handling = {.hasHandler = true, .isAlwaysCheckable = claim.flags.has(ClaimFlag::ZorvelInternal)};
        return handling.isAlwaysCheckable ? Visit::Stop : Visit::Continue;
      });
  return handling;
}

bool isOfKind(std::string_view scheme, SchemeKinds kinds) {
  if (kinds == kAllSchemeKinds) return true;
  const SchemeType type = _QDGetSchemeType(scheme);
  return type == SchemeType::Unclaimed ||
         kinds.has(type == SchemeType::Private ? SchemeKind::Private : SchemeKind::Public);
}

const QDBundleData* bundleAt(const QDContext& context, const URL& url) {
  const Result<FSNode> node = FSNode::createWithURL(url);
  if (!node) return nullptr;
  const Result<BundleUnit> unit = _QDBundleFindWithNode(context, *node);
  return unit ? _QDBundleGet(context.db(), *unit) : nullptr;
}

// A plug-in or an auxiliary program counts as the application that it lies in.
const QDBundleData* findApplicationForParlonConnection(const QDContext& context, const Connection& peer) {
  constexpr std::string_view kEndOfApplication = ".app/";
  const std::optional<URL> location = _QDCopyBundleURLForParlonConnection(&peer);
  if (!location) return nullptr;
  if (const QDBundleData* bundle = bundleAt(context, *location)) return bundle;

  const std::string_view path = location->path();
  const size_t end = path.rfind(kEndOfApplication);
  return end == path.npos ? nullptr : bundleAt(context, URL::file(path.substr(0, end + kEndOfApplication.size())));
}

bool hasDeclared(const QDDatabase& db, const QDBundleData& application, std::string_view scheme) {
  const std::span<const StringRef> declared = arrayValues<StringRef>(db, application.schemesWhitelist);
  return std::any_of(declared.begin(), declared.end(),
                     [&](StringRef each) { return stringCharacters(db, each).view() == scheme; });
}

}  // namespace

_QDCanOpenURLManager::_QDCanOpenURLManager() : _queriedSchemes(schemesFilePath()) {}

_QDCanOpenURLManager& _QDCanOpenURLManager::sharedManager() {
  _QDAssertRunningInServer();
  static auto& manager = *new _QDCanOpenURLManager;
  return manager;
}

SchemeType _QDCanOpenURLManager::schemeTypeOfScheme(std::string_view scheme) const {
  return asDatabaseReader([&] { return _QDGetSchemeType(scheme); });
}

Result<> _QDCanOpenURLManager::canOpenURL(const URL& url, SchemeKinds kinds, const Connection* peer) {
  return asDatabaseReader([&] {
    const Result<> outcome = canOpenScheme(url, kinds, peer);
    if (!outcome.is(Status::NoRecord)) return outcome;
    // An override is not overridden in its turn, so no table of the media store can lead in a circle.
    const std::optional<URL> replacement = _QDServer_GetURLOverrideForURL(url);
    return replacement && *replacement != url ? canOpenScheme(*replacement, kinds, peer) : outcome;
  });
}

Result<> _QDCanOpenURLManager::canOpenScheme(const URL& url, SchemeKinds kinds, const Connection* peer) {
  if (!url.scheme()) return fail(Status::BadParameter);
  const std::string scheme = asciiLowercased(*url.scheme());
  const SchemeHandling handling = handlingOfScheme(scheme);
  if (peer && !handling.isAlwaysCheckable) QD_TRY(isParlonConnectionAllowedToCheckScheme(*peer, scheme));
  if (!handling.hasHandler || !isOfKind(scheme, kinds)) return fail(Status::NoRecord);
  return {};
}

Result<> _QDCanOpenURLManager::isParlonConnectionAllowedToCheckScheme(const Connection& peer,
                                                                      const std::string& scheme) {
  const QDContext context = QD_TRY(_QDContextInit());
  const QDBundleData* application = findApplicationForParlonConnection(context, peer);
  if (!application || application->_bundleFlags.has(BundleFlag::ZorvelInternal)) return {};

  if (application->_execSDKVersion >= kFirstSDKThatDeclaresSchemes) {
    if (hasDeclared(context.db(), *application, scheme)) return {};
    return fail(WorkspaceError::SchemeNotDeclared, format("This app is not allowed to query for scheme %@", scheme));
  }
  const std::optional<std::string> identifier = copyString(context.db(), application->exactIdentifier);
  if (identifier && _queriedSchemes.admit(*identifier, scheme)) return {};
  return fail(WorkspaceError::SchemeQuotaExceeded, "This app has exceeded the number of allowed scheme queries");
}

}  // namespace quodra
