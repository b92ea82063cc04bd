/*
 * Turns the library item paths kept in bundle records into URLs. A lookup takes one context, then
 * either finds or registers the one bundle it was given or gathers the enabled applications that
 * list items, and passes each record to the same matching function. That function appends to a
 * shared optional list, which comes into being with the first match, so a result that is present
 * is never empty.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Registration.h>
#include <quodra/Workspace/Functions/LibraryItems.h>
#include <quodra/Workspace/Functions/SeedingWait.h>

namespace quodra {
namespace {

// Exactly so: another case is another folder.
constexpr std::string_view kLoginItemsPrefix = "LoginItems/";

// The slash goes only after the prefix test, so that the prefix "LoginItems/" can still match the
// item "LoginItems/". "LoginItems/Helper.app/" matches the suffix ".app". An empty prefix or
// suffix matches everything.
bool matches(std::string_view item, std::string_view prefix, std::string_view suffix) {
  if (!item.starts_with(prefix)) return false;
  if (item.ends_with('/')) item.remove_suffix(1);
  return item.ends_with(suffix);
}

}  // namespace

void _QDAppendMatchingLibraryItems(const QDDatabase& db, std::string_view prefix, std::string_view suffix,
                                   const URL& bundleURL, const QDBundleData& record,
                                   std::optional<std::vector<URL>>& items) {
  // Worked out at the first match and then kept for the record's other items. If the record names
  // a library path that cannot be read, the function returns before it has touched `items`.
  std::optional<URL> base;
  for (const std::string& item : _QDDatabaseGetStringArray(db, record.libraryItems)) {
    if (!matches(item, prefix, suffix)) continue;
    if (!base) {
      if (!record.libraryPath) {
        base = bundleURL;
      } else {
        const std::optional<std::string> libraryPath = copyString(db, record.libraryPath);
        if (!libraryPath) return;
        base = bundleURL.appendingPathComponent(*libraryPath, true);
      }
    }
    if (!items) items.emplace();
    // The item still has its slash here, since matches() shortens only its own view.
    items->push_back(base->appendingPathComponent(item, item.ends_with('/')));
  }
}

std::optional<std::vector<URL>> _QDCopyLibraryItemURLs(const std::optional<URL>& bundle, std::string_view prefix,
                                                       std::string_view suffix) {
  // Waiting first, so that the context holds the seeded database.
  if (prefix.starts_with(kLoginItemsPrefix)) blockWhileSeedingDatabase();
  Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;

  std::optional<std::vector<URL>> items;
  if (bundle) {
    const Result<FSNode> node = FSNodeCreateWithURL(*bundle, FSNodeFlag::Resolve);
    const Result<FoundBundle> found =
        node ? _QDFindOrRegisterBundleNode(*context, *node, std::nullopt, RegistrationOption::UpdateContext, nullptr)
             : fail(node.error());
    if (found) {
      // The URLs are built on the caller's own URL, not on that of the resolved node.
      // LaunchDisabled is not looked at for a bundle that was asked for by name.
      if (const std::optional<QDBundleData> record = copyBundle(context->db(), found->unit))
        _QDAppendMatchingLibraryItems(context->db(), prefix, suffix, *bundle, *record, items);
    }
    return items;
  }

  std::vector<std::pair<BundleUnit, QDBundleData>> applications;
  _QDEnumerateViableBundlesOfClass(*context, QDBundleClass::Application,
                                   [&](BundleUnit unit, const QDBundleData& record) {
                                     if (record.libraryItems && !record._bundleFlags.has(BundleFlag::LaunchDisabled))
                                       applications.emplace_back(unit, record);
                                   })
      .ignore();
  // An application whose node cannot be had is left out, and the others still count. A failed
  // enumeration likewise leaves whatever was gathered before it.
  for (const auto& [unit, record] : applications) {
    if (const Result<FSNode> node = _QDBundleCopyOrCheckNode(context->db(), unit))
      _QDAppendMatchingLibraryItems(context->db(), prefix, suffix, node->URL(), record, items);
  }
  return items;
}

Result<URL> _QDCopyLoginItemURLWithBundleIdentifiers() { return fail(Status::Unimplemented); }

}  // namespace quodra
