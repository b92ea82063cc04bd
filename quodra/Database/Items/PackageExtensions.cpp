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
  return context ? _QDCopyPackageExtensions(*context) : std::vector<std::string>();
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
