#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Evaluator/BindingState.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {
namespace {

// The tables in the order in which they are consulted for an item.
void evaluateItem(const QDDatabase& db, const QDTypePortfolio& item, const BindingRequest& request,
                  QDBindingState& state) {
  const auto evaluate = [&](QDBindingMapID map, StringRef string) {
    state._QDEvaluateClaimArray(boundValues(db, map, string));
  };

  const GXTypeData* type = _GXTypeGet(db, item.type);
  if (type && item.declared) evaluate(QDBindingMapID::TypeIdentifier, type->identifier);
  // The tags of a link describe its target.
  if (state.isPerfect() || (type && _GXTypeConformsTo(db, item.type, _GXTypeGetTypeResolvable(db)))) return;

  const BindingOptions only = request.options & kSingleTagOptions;
  if (only.empty() || only == BindingOption::OnlyExtension) evaluate(QDBindingMapID::Extension, item.extension);
  if (only.empty() || only == BindingOption::OnlyMIMEType) evaluate(QDBindingMapID::MIMEType, item.mimeType);
  if (!only.empty()) return;

  if (state.lacksPreferredBundle() && !state.outweighsPreferredBundle()) state._QDEvaluateBundleArray();
  if (state.hasAnswer()) return;

  if ((item.declared || request.bundle) &&
      !request.options.has(BindingOption::RequireCreator | BindingOption::NoParentTypes)) {
    searchAncestors(db, item.type, [&](FoundType ancestor) {
      evaluate(QDBindingMapID::TypeIdentifier, ancestor->identifier);
      return state.hasAnswer();
    });
  }
  state.fallBackOnRequestedBundle();
}

struct PreferredTags {
  std::optional<std::string> extension;
  std::optional<std::string> mimeType;
  std::optional<std::string> parent;
};

PreferredTags preferredTagsOf(const QDDatabase& db, std::string_view contentType) {
  if (GXTypeIsDynamic(contentType)) {
    const std::vector<std::string> parents = _GXDynamicCopyParentIdentifiers(contentType);
    return {_GXDynamicCopyFirstTag(contentType, kGXTagClassFilenameExtension),
            _GXDynamicCopyFirstTag(contentType, kGXTagClassMIMEType),
            parents.empty() ? std::nullopt : std::optional(parents.front())};
  }
  const FoundType type = _GXGetActiveTypeForRBStringIdentifier(db, contentType);
  if (!type) return {};
  const auto first = [&](BindingListUnit list, QDBindingMapID map) {
    const std::span<const StringRef> values = bindingListValues(db, list, map);
    return values.empty() ? std::nullopt : copyString(db, values.front());
  };
  return {first(type->tags, QDBindingMapID::Extension), first(type->tags, QDBindingMapID::MIMEType),
          first(type->conformsTo, QDBindingMapID::TypeIdentifier)};
}

}  // namespace

Result<QDBinding> _QDGetBinding(const QDContext& context, const QDTypePortfolio& item, const BindingRequest& request) {
  QDBindingState state(context.db(), request, item.creator);
  evaluateItem(context.db(), item, request, state);
  return state.result();
}

Result<QDBinding> _QDGetBindingForTypeInfo(const QDContext& context, const TypeInfo& info, Roles roles,
                                           QDBundleClass bundleClass, BindingOptions options) {
  QDTypeData data;
  data.creator = info.creator;
  data.contentType = info.contentType.value_or(kGXTypeItem);
  data.extension = asciiLowercased(info.extension);
  data.typeCode = tagForOSType(info.typeCode);
  data.mimeType = asciiLowercased(info.mimeType);
  _QDTypeDataGetBestType(context, options, data);
  return _QDGetBinding(context, makeTypePortfolio(context.db(), data), {roles, bundleClass, options});
}

Result<QDBinding> _QDGetBindingForContentType(const QDContext& context, std::string_view contentType, Roles roles,
                                              QDBundleClass bundleClass) {
  QDBindingState state(context.db(), {roles, bundleClass});
  state._QDEvaluateClaimArray(boundValues(context.db(), QDBindingMapID::TypeIdentifier, contentType));
  return state.result();
}

Result<QDBinding> _QDGetBindingForPreferredTagsOfContentType(const QDContext& context, std::string_view contentType,
                                                             Roles roles, QDBundleClass bundleClass) {
  const PreferredTags tags = preferredTagsOf(context.db(), contentType);
  TypeInfo info;
  if (tags.extension) info.extension = *tags.extension;
  if (tags.mimeType) info.mimeType = *tags.mimeType;
  if (tags.parent) info.contentType = *tags.parent;
  return _QDGetBindingForTypeInfo(context, info, roles, bundleClass);
}

Result<QDBinding> _QDGetBindingForURLScheme(const QDContext& context, std::string_view scheme, Roles roles,
                                            QDBundleClass bundleClass) {
  QDBindingState state(context.db(), {roles, bundleClass});
  state._QDEvaluateClaimArray(boundValues(context.db(), QDBindingMapID::URLScheme, scheme));
  if (state.lacksPreferredBundle()) state._QDEvaluateBundleArray();
  return state.result();
}

}  // namespace quodra
