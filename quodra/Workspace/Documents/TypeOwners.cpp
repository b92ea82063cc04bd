#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Workspace/Documents/TypeOwners.h>

namespace quodra {
namespace {

// As a type's only icon name: the type has no icon of its own.
constexpr std::string_view kNoIconName = "-";

constexpr auto typeHasIconFile = [](FoundType type) { return static_cast<bool>(type->iconFiles.front()); };

// The maker's own types keep their icons whoever opens them, unless they are too general for that.
bool allowsOverride(FoundType declaration) {
  return !declaration || !declaration->flags.has(TypeFlag::ZorvelInternal) ||
         declaration->flags.has(TypeFlag::Wildcard);
}

}  // namespace

void TypeOwners::consider(std::string_view type) {
  if (_iconOwner) return;
  const QDDatabase& db = _context.db();

  const FoundType declaration = _GXGetActiveTypeForRBStringIdentifier(db, type);
  const std::shared_ptr<QDApplicationProxy> declarer = bundleOf(declaration);
  if (declarer && !std::exchange(_foundDeclarer, true) &&
      _QDBundleGet(db, declaration->bundle)->_clas == QDBundleClass::Application) {
    _declaringApplication = declarer;
  }

  const FoundType iconSource = iconSourceFor(declaration);
  _iconOwner = iconSource.record == declaration.record ? declarer : bundleOf(iconSource);
  if (!_iconOwner || !typeHasIconFile(iconSource)) return;

  const std::vector<std::string> names = copyIconFiles(db, iconSource->iconFiles);
  const bool allowOverride = allowsOverride(declaration) || (names.size() == 1 && names.front() == kNoIconName);
  const QDResourceProxy::PrivateDocumentIcon icon{.names = names, .typeIconOwner = {}, .allowOverride = allowOverride};
  _iconOwner->_privateDocumentIcon() = icon;
  if (declarer) declarer->_privateDocumentIcon() = icon;
}

std::shared_ptr<QDApplicationProxy> TypeOwners::bundleOf(FoundType type) const {
  return type ? QDApplicationProxy::applicationProxyWithBundleUnitID(type->bundle, _context) : nullptr;
}

FoundType TypeOwners::iconSourceFor(FoundType declaration) const {
  const FoundType nearest =
      declaration ? searchAncestors(_context.db(), declaration.unit, typeHasIconFile) : FoundType();
  return nearest ? nearest : _GXGetActiveTypeForRBStringIdentifier(_context.db(), kGXTypeData);
}

}  // namespace quodra
