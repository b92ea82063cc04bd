/*
 * Walks a library folder and adds what it finds to the registration data of the library's owner. A
 * `LibraryWalk` goes down through ordinary folders, lists whatever else it meets as an item
 * without searching it for more items, and opens the generic bundles to copy the types and
 * services that they declare. Paths and declarations gather in the walk's own members and are
 * merged at the end of `run`, behind what the data already holds, so two libraries can be added to
 * the same data one after the other.
 */
#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Info/Reading/InfoDictionary.h>
#include <quodra/Info/Reading/LibraryItems.h>
#include <quodra/Info/RegistrationKeys.h>

namespace quodra {
namespace {

// An index into this list is also the index of the matching array in `_hoisted`.
constexpr std::string_view kHoistedKeys[] = {
    dataKeys::kExportedTypes, dataKeys::kImportedTypes, dataKeys::kDocumentTypes,
    dataKeys::kURLTypes,      dataKeys::kServices,
};

// Nothing for an ordinary folder, which is no item but may hold some.
std::optional<QDBundleClass> itemClassOf(const QDContext* context, const FSNode& node) {
  const QDBundleClass bundleClass = _QDGetBundleClassForNode(context, node);
  // A file or package of class None is still returned, as None, and so becomes an item.
  if (bundleClass == QDBundleClass::None && node.isDirectory() && !_QDNodeIsPackage(context, node)) return std::nullopt;
  return bundleClass;
}

Array appending(const Value& array, const Array& more) {
  Array elements = array.elements();
  elements.insert(elements.end(), more.begin(), more.end());
  return elements;
}

class LibraryWalk {
 public:
  LibraryWalk(const QDContext* context, const URL& library, RegistrationData& data)
      : _context(context), _library(library), _data(data) {}

  void run() {
    _QDHoistLibraryItems(_library);
    Dictionary& entries = _data.entries;
    if (!_items.empty()) entries.set(dataKeys::kLibraryItems, appending(entries[dataKeys::kLibraryItems], _items));
    for (size_t index = 0; index < std::size(kHoistedKeys); ++index) {
      const Value& own = entries[kHoistedKeys[index]];
      // If the owner has something other than an array under the key, that value stays and the
      // hoisted entries for it are dropped.
      if (!_hoisted[index].empty() && (own.array() || !own.exists()))
        entries.set(kHoistedKeys[index], appending(own, _hoisted[index]));
    }
  }

 private:
  void _QDHoistLibraryItems(const URL& folder) {
    // Only direct children are enumerated, because `visit` decides whether to go deeper. A child
    // that comes as an error is skipped.
    XRBURLEnumerate(folder, EnumerationDepth::Children, [&](const Result<URL>& url) {
      if (url) visit(*url);
      return true;
    });
  }

  void visit(const URL& url) {
    const Result<FSNode> node = FSNode::createWithURL(url);
    // Relative to the library, not to the folder being read: with the library at /L, the item
    // /L/Types/A.bundle is listed as Types/A.bundle.
    const std::optional<std::string> relativePath = XRBURLCopyRelativeFileSystemPath(_library, url);
    if (!node || !relativePath) return;
    const std::optional<QDBundleClass> itemClass = classify(*node);
    if (!itemClass) return _QDHoistLibraryItems(url);

    _items.push_back(*relativePath);
    if (itemClass == QDBundleClass::Application) _data.nestedApplications.push_back(url);
    if (itemClass == QDBundleClass::Generic) _QDHoistDelegateDictionaries(url, *relativePath);
  }

  std::optional<QDBundleClass> classify(const FSNode& node) const {
    if (_context) return itemClassOf(_context, node);
    // Each node is classified in a reader of its own, so the walk as a whole does not run as one.
    // If no context can be made, the node is classified with null.
    return asDatabaseReader([&] {
      const Result<QDContext> context = _QDContextInit();
      return itemClassOf(context ? &*context : nullptr, node);
    });
  }

  void _QDHoistDelegateDictionaries(const URL& url, const std::string& relativePath) {
    const std::optional<Bundle> bundle = Bundle::open(url);
    const std::optional<Dictionary> info = bundle ? _QDCopyBundleInfoDictionary(*bundle) : std::nullopt;
    if (!info) return;
    for (size_t index = 0; index < std::size(kHoistedKeys); ++index) {
      for (const Value& declared : (*info)[kHoistedKeys[index]].elements()) {
        if (!declared.dictionary()) continue;
        Dictionary entry = declared.entries();
        // The same string that `_items` holds for this item, so an entry can be matched with its
        // item.
        entry.set(dataKeys::kLibraryDelegate, relativePath);
        // The identifier decides whether the entry is the system's own, so it is the item's or none.
        entry.set(kRBBundleIdentifierKey, bundle->identifier());
        _hoisted[index].push_back(std::move(entry));
      }
    }
  }

  const QDContext* const _context;
  // The walk keeps references to the folder and the data, so both must outlive it.
  const URL& _library;
  RegistrationData& _data;
  Array _items;
  Array _hoisted[std::size(kHoistedKeys)];
};

}  // namespace

void _QDAddBundleLibraryInfo(const QDContext* context, const URL& folder, const Bundle* owner, RegistrationData& data) {
  if (owner) {
    const std::optional<std::string> path = XRBURLCopyRelativeFileSystemPath(owner->url(), folder);
    // A folder with no path relative to its owner adds nothing at all, not even its items.
    if (!path) return;
    data.entries.set(dataKeys::kLibraryPath, *path);
  }
  LibraryWalk(context, folder, data).run();
}

}  // namespace quodra
