/*
 * Gathers applications from the database, either through the claims bound to an item's scheme,
 * extension and types, or by running a filter over the viable application records. Claims are
 * collected as bundle units in a set, and that search ends in a failure whatever it found. The
 * filter search works in two passes, first taking units and then finding their nodes, and the flag
 * and all-application functions are filters on top of it. The lookup by identifier goes to the
 * bundle finder directly.
 */
#include <set>

#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Items/CanHandle.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeAttributes.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Functions/ApplicationURLs.h>

namespace quodra {
namespace {

constexpr OSType kUnknownTypeCode = 0x3F3F3F3F;  // "????"

// Adds the applications whose claims bound to `text` count.
void _QDGetApplicationBindings(const QDDatabase& db, QDBindingMapID map, std::string_view text, Roles roles,
                               std::set<BundleUnit>& applications) {
  // Text can be bound to units other than claims, so the tag is tested before the id is read as a
  // claim. A claim or bundle whose record is missing is passed over, not treated as an error.
  for (const BindableID id : boundValues(db, map, text)) {
    if (id.tag() != BindableTag::Claim) continue;
    const QDClaimData* const claim = _QDClaimGet(db, id.unit<ClaimUnit>());
    if (!claim || claim->rank == HandlerRank::None || !claim->roles().has(roles)) continue;
    const QDBundleData* const bundle = _QDBundleGet(db, claim->bundle);
    if (!bundle || bundle->_clas != QDBundleClass::Application || bundle->_itemFlags.has(ItemFlag::UnsupportedFormat))
      continue;
    // The set keeps one entry per bundle: an application that claims both the extension and two of
    // the item's types is inserted three times and held once.
    applications.insert(claim->bundle);
  }
}

}  // namespace

Result<std::vector<URL>> _QDCopyApplicationURLsForItemURL(const URL& url, Roles roles) {
  QDContext context = QD_TRY(_QDContextInit());
  const QDDatabase& db = context.db();
  std::set<BundleUnit> applications;
  if (!url.isFileURL()) {
    if (url.scheme()) _QDGetApplicationBindings(db, QDBindingMapID::URLScheme, *url.scheme(), roles, applications);
    return fail(Status::GenericFailure);
  }

  const FSNode node = QD_TRY(FSNodeCreateWithURL(url, FSNodeFlag::MustExist));
  const Value contentType = QD_TRY(withStatusError(_QDCopyNodeAttribute(context, node, kQDItemContentType)));
  const QDItemInfo info = QD_TRY(
      withStatusError(_QDCopyInfoForNode(&context, node, InfoRequest::TypeAndCreator | InfoRequest::BasicFlags)));
  std::optional<std::string> extension = info.extension;
  // The content is sniffed only when neither name nor type code says anything. A file without an
  // extension and with type code 0 is sniffed; with type code 0x54455854 it isn't, and the
  // extension search is skipped.
  if (!extension && (info.codes.type == 0 || info.codes.type == kUnknownTypeCode))
    extension = _QDCopySniffedExtensionAndTypeIdentifierForURL(url).extension;
  if (extension) _QDGetApplicationBindings(db, QDBindingMapID::Extension, *extension, roles, applications);
  if (const std::string* type = contentType.string()) {
    for (const std::string& ancestor : _GXTypeCopyPedigree(*type)) {
      // These two types are so general that claims on them would match nearly any file, whatever
      // it holds.
      if (GXTypeEqual(ancestor, kGXTypeItem) || GXTypeEqual(ancestor, kGXTypeData)) continue;
      _QDGetApplicationBindings(db, QDBindingMapID::TypeIdentifier, ancestor, roles, applications);
    }
  }
  return fail(Status::GenericFailure);
}

Result<std::optional<std::vector<URL>>> _QDCopyMatchingApplicationURLs(const ApplicationFilter& filter) {
  QD_ASSERT(filter, "Invalid parameter not satisfying: %@", "inMatches != nil");
  QDContext context = QD_TRY(_QDContextInit());
  std::optional<std::vector<URL>> urls;
  std::vector<BundleUnit> taken;
  QD_TRY(_QDEnumerateViableBundlesOfClass(context, QDBundleClass::Application,
                                          [&](BundleUnit unit, const QDBundleData& record) {
                                            // Taking and stopping are independent: a filter that
                                            // returns true and sets the flag has this last unit
                                            // taken before the enumeration ends.
                                            bool stop = false;
                                            if (filter(unit, record, stop)) taken.push_back(unit);
                                            return stop ? Visit::Stop : Visit::Continue;
                                          }));
  // Finding a node may write the database's memory of it, which the enumeration must not see.
  for (const BundleUnit unit : taken) {
    // The list comes into being with the first unit taken, not with the first node found. Three
    // units taken whose nodes all fail give an empty list; no unit taken gives nothing.
    if (!urls) urls.emplace();
    if (const Result<FSNode> node = _QDBundleCopyOrCheckNode(context.db(), unit)) urls->push_back(node->URL());
  }
  return urls;
}

std::optional<std::vector<URL>> _QDCopyApplicationURLsWithInfoFlags(ItemFlags mask, ItemFlags value) {
  // With mask 0b0110 and value 0b0010, flags 0b1011 mask to 0b0010 and match, while 0b0111 masks
  // to 0b0110 and doesn't. A value with a bit outside the mask matches no record.
  const auto urls = _QDCopyMatchingApplicationURLs(
      [&](BundleUnit, const QDBundleData& record, bool&) { return (record._itemFlags & mask) == value; });
  // A failed search, a filter that took none and a list left empty by missing nodes all look the
  // same to the caller.
  if (!urls || !*urls || (*urls)->empty()) return std::nullopt;
  return **urls;
}

Result<std::optional<std::vector<URL>>> _QDCopyAllApplicationURLs() {
  return _QDCopyMatchingApplicationURLs([](BundleUnit, const QDBundleData&, bool&) { return true; });
}

std::optional<URL> _QDCopyBundleURLWithIdentifier(std::string_view identifier) {
  if (identifier.empty()) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  Result<BundleUnit> found = _QDBundleFindWithInfo(*context, {.identifier = identifier});
  // Placeholders are asked for only after the plain lookup failed, so an installed bundle wins
  // over a placeholder with the same identifier.
  if (!found)
    found = _QDBundleFindWithInfo(*context, {.identifier = identifier, .options = BundleLookupOption::Placeholders});
  if (!found) return std::nullopt;
  const Result<FSNode> node = _QDBundleCopyOrCheckNode(context->db(), *found, {}, CheckNode::Yes);
  if (!node) return std::nullopt;
  return node->URL();
}

}  // namespace quodra
