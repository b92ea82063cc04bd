#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/Proxies/BundleFinding.h>

namespace quodra {
namespace {

struct IdentifierLookup {
  QDBundleType type;
  bool servesAnyType;
  QDBundleClass bundleClass;
  bool placeholders;
};

// In the order in which they are tried.
constexpr IdentifierLookup kIdentifierLookups[] = {
    {QDBundleType::SystemPlaceholder, false, QDBundleClass::SystemPlaceholder, true},
    {QDBundleType::Application, true, QDBundleClass::Application, false},
    {QDBundleType::Placeholder, true, QDBundleClass::Application, true},
    {QDBundleType::VPNPlugin, true, QDBundleClass::VPNPlugin, false},
};

FoundBundleRecord findWithIdentifier(const QDContext& context, const BundleSearch& search) {
  for (const IdentifierLookup& lookup : kIdentifierLookups) {
    if (search.type != lookup.type && !(search.type == QDBundleType::Any && lookup.servesAnyType)) continue;
    BundleCriteria criteria{.identifier = *search.identifier,
                            .match = search.isCompanion ? IdentifierMatch::Companion : IdentifierMatch::Exact,
                            .bundleClass = lookup.bundleClass,
                            .options = BundleLookupOption::SkipNodeCheck};
    criteria.options.set(BundleLookupOption::Placeholders, lookup.placeholders);
    if (const FoundBundleRecord found = _QDBundleFindRecordWithInfo(context, criteria)) return found;
  }
  return {};
}

Result<BundleUnit> findWithURL(const QDContext& context, const URL& url) {
  return _QDBundleFindWithNode(context, QD_TRY(FSNodeCreateWithURL(_QDCreateResolvedURL(url))));
}

BundleUnit findWithItemID(QDContext& context, const BundleSearch& search) {
  const auto bundleClass =
      search.type == QDBundleType::VPNPlugin ? QDBundleClass::VPNPlugin : QDBundleClass::Application;
  BundleUnit found;
  _QDEnumerateViableBundlesOfClass(context, bundleClass, [&](BundleUnit unit, const QDBundleData& bundle) {
    if (bundle.exactIdentifier && bundle.itemID == search.itemID) found = unit;
    return found ? Visit::Stop : Visit::Continue;
  }).ignore();
  return found;
}

Result<std::string> canonicalPathKeepingFinalLink(const std::string& path) {
  if (!readSymbolicLink(path)) return canonicalPath(path);
  const std::string parent = QD_TRY(canonicalPath(std::string(deletingLastPathComponent(path))));
  return appendingPathComponent(parent, lastPathComponent(path));
}

Result<std::string> fullPathOf(const URL& url) {
  const std::optional<std::string> path = url.fileSystemPath();
  if (!path) {
    QD_LOG_DEBUG(kDefaultLog, "Quodra: RBURLGetFileSystemRepresentation failed for URL %@", url);
    return fail(PlatformError::FileNotFound);
  }
  Result<std::string> resolved = canonicalPathKeepingFinalLink(*path);
  if (!resolved) QD_LOG_DEBUG(kDefaultLog, "Quodra: getattrlist failed for URL %@", url);
  return resolved;
}

}  // namespace

FoundBundleRecord _findBundleWithInfo(QDContext& context, const BundleSearch& search) {
  if (search.identifier) return findWithIdentifier(context, search);
  const BundleUnit unit = search.url      ? findWithURL(context, *search.url).value_or(BundleUnit())
                          : search.itemID ? findWithItemID(context, search)
                                          : BundleUnit();
  return {unit, unit ? _QDBundleGet(context.db(), unit) : nullptr};
}

URL _QDCreateResolvedURL(const URL& url) {
  const Result<std::string> path = fullPathOf(url);
  if (path) return URL::file(*path, /*isDirectory=*/true);
  QD_LOG_DEBUG(kDefaultLog, "failed to resolve symlinks in %@ <%@>", url, path.error());
  return url;
}

}  // namespace quodra
