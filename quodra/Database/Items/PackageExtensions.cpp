#include <mutex>

#include <quodra/Base/Logs.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Device/KernelPackageExtensions.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

struct PushedList {
  std::mutex mutex;
  std::vector<std::string> extensions;
};

PushedList& pushed() {
  static auto& list = *new PushedList;
  return list;
}

// The union last worked out, and the database it came from as it was then. The end of seeding asks for it twice
// with nothing written between, and at ten thousand applications each answer takes a pass over every extension.
struct WorkedOutUnion {
  std::mutex mutex;
  std::weak_ptr<const QDDatabase> db;  // weak, so that a later database at the same address is not taken for it
  uint64_t writeCount = 0;
  std::vector<std::string> extensions;

  std::optional<std::vector<std::string>> find(const std::shared_ptr<QDDatabase>& current) {
    const std::lock_guard lock(mutex);
    if (db.lock() != current || writeCount != TWStoreGetWriteCount(current->store())) return std::nullopt;
    return extensions;
  }

  void keep(const std::shared_ptr<QDDatabase>& current, uint64_t countBefore, const std::vector<std::string>& found) {
    const std::lock_guard lock(mutex);
    db = current;
    writeCount = countBefore;
    extensions = found;
  }
};

WorkedOutUnion& workedOut() {
  static auto& worked = *new WorkedOutUnion;
  return worked;
}

bool isOfPackageType(const QDContext& context, std::string_view extension) {
  QDTypeData data;
  data.contentType = kGXTypeDirectory;
  data.extension = asciiLowercased(extension);
  _QDTypeDataGetBestType(context, {}, data);
  return data.type && _GXTypeConformsTo(context.db(), data.type, _GXTypeGetTypePackage(context.db()));
}

}  // namespace

bool _QDIsHardPackageExtension(std::string_view extension) {
  return equalIgnoringASCIICase(extension, "app") || equalIgnoringASCIICase(extension, "service") ||
         equalIgnoringASCIICase(extension, "placeholder");
}

bool _QDIsClaimedPackageExtension(const QDContext& context, std::string_view extension) {
  QDTypePortfolio item;
  item.extension = findBindingString(context.db(), QDBindingMapID::Extension, extension);
  if (!item.extension) return false;
  const Result<QDBinding> binding = _QDGetBinding(context, item, {.options = BindingOption::SkipNodeCheck});
  return binding && binding->claimData && binding->claimData->flags.has(ClaimFlag::Package);
}

bool _QDIsPackageExtension(const QDContext& context, std::string_view extension) {
  return _QDIsHardPackageExtension(extension) || _QDIsClaimedPackageExtension(context, extension) ||
         isOfPackageType(context, extension);
}

std::vector<std::string> _QDCopyPackageExtensions(const QDContext& context) {
  const QDDatabase& db = context.db();
  std::set<std::string> extensions;
  for (std::string& bound : TWStringBindingCopyRBStrings(db.store(), db.schema().bindings(QDBindingMapID::Extension))) {
    if (_QDIsPackageExtension(context, bound)) extensions.insert(std::move(bound));
  }
  if (!extensions.empty()) extensions.insert({"app", "service"});
  return {extensions.begin(), extensions.end()};
}

std::vector<std::string> _QDCopyPackageExtensionsUnion() {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return {};
  const std::shared_ptr<QDDatabase>& db = context->sharedDatabase();
  if (auto known = workedOut().find(db)) return std::move(*known);
  // Counted before: a change made while the union is worked out makes it out of date.
  const uint64_t countBefore = TWStoreGetWriteCount(db->store());
  std::vector<std::string> extensions = _QDCopyPackageExtensions(*context);
  workedOut().keep(db, countBefore, extensions);
  return extensions;
}

void _QDSetKernelPackageExtensions() {
  std::vector<std::string> extensions = _QDCopyPackageExtensionsUnion();
  if (extensions.empty()) return;
  const std::lock_guard lock(pushed().mutex);
  pushed().extensions = extensions;
  // Sent even when unchanged, which restores a list that was lost on the way.
  if (const Result<> sent = setKernelPackageExtensions(extensions); !sent) {
    QD_LOG_ERROR(kDefaultLog, "Could not hand the package extensions to the kernel: %@", sent.error());
  }
}

std::vector<std::string> _QDCopyKernelPackageExtensionsAsQDD() {
  if (const std::unique_lock lock(pushed().mutex, std::try_to_lock); lock && !pushed().extensions.empty())
    return pushed().extensions;
  return _QDCopyPackageExtensionsUnion();
}

}  // namespace quodra
