/*
 * Finds handlers by asking for the stored preference first and the claims after it. A content type
 * or scheme is turned into a tag, a database string with its binding map, which leads both to the
 * preference and to the bound claims. The default lookups stop at a preference and otherwise ask
 * the binding evaluator for one bundle; the "all" lookups merge the preference with the claimants.
 * Each lookup makes its own context, and the database reference it uses comes from that context.
 * The setters do no lookup here and pass their arguments on.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/Text/CaseInsensitive.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Strings.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Functions/RoleHandlers.h>

namespace quodra {
namespace {

// A failed binding, a binding without a bundle and a bundle without a readable identifier all come
// out as nothing, so callers can pass the evaluator's result straight in.
std::optional<std::string> boundIdentifier(const QDContext& context, const Result<QDBinding>& binding) {
  if (!binding || !binding->bundleData) return std::nullopt;
  return copyString(context.db(), binding->bundleData->exactIdentifier);
}

std::optional<std::string> preferredHandler(const QDDatabase& db, std::optional<HandlerTag> tag, Roles roles) {
  // No tag means that the database offers nothing to look a preference up by, which is an ordinary
  // case and not a failure.
  if (!tag) return std::nullopt;
  const std::optional<NamedRoleHandler> handler =
      _QDHandlerPrefCopyRoleHandler(db, QDHandlerPref::GetHandlerPref(db, *tag), roles);
  if (!handler) return std::nullopt;
  return handler->identifier;
}

// The chosen handler, then the bundle of each claim bound to the tag that `counts`.
template <class Counts>
std::optional<std::vector<std::string>> allHandlers(const QDDatabase& db, std::optional<HandlerTag> tag,
                                                    Roles preferenceRoles, Counts counts) {
  if (!tag) return std::nullopt;
  // Ignoring case here is what makes one entry of a bundle that has several claims on the tag, or
  // that is also the preferred handler under another spelling.
  CaseInsensitiveSet identifiers;
  if (std::optional<std::string> preferred = preferredHandler(db, tag, preferenceRoles))
    identifiers.insert(std::move(*preferred));
  for (const BindableID id : boundValues(db, tag->map, tag->string)) {
    // The tag has to be tested before unit<ClaimUnit>() reads the id as a claim, because other
    // kinds of bindable can be bound to the same string.
    if (id.tag() != BindableTag::Claim || id.word() < 4) continue;
    const QDClaimData* claim = _QDClaimGet(db, id.unit<ClaimUnit>());
    if (!claim || !counts(*claim)) continue;
    const QDBundleData* bundle = _QDBundleGet(db, claim->bundle);
    // A claim without a bundle record, or a bundle without an identifier, is skipped and does not
    // end the search.
    if (!bundle) continue;
    if (std::optional<std::string> identifier = copyString(db, bundle->exactIdentifier))
      identifiers.insert(std::move(*identifier));
  }
  // Callers get nothing instead of an empty list, the same answer as for a missing tag.
  if (identifiers.empty()) return std::nullopt;
  return std::vector<std::string>(identifiers.begin(), identifiers.end());
}

std::optional<HandlerTag> schemeTag(const QDDatabase& db, std::string_view scheme) {
  // Only looks the scheme up. If the database does not hold the string, there can be no tag for
  // it.
  const StringRef string = _QDDatabaseGetStringForRBString(db, scheme, Fold::Yes);
  if (!string) return std::nullopt;
  return HandlerTag{string, QDBindingMapID::URLScheme};
}

}  // namespace

std::optional<std::string> QDCopyDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles) {
  if (contentType.empty() || roles.empty()) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  const QDDatabase& db = context->db();

  // Comes before the look at the type's status, so a preference is honoured even for a type that
  // the switch below would answer with nothing.
  if (std::optional<std::string> preferred =
          preferredHandler(db, QDHandlerPref::GetTagForContentType(db, contentType), roles))
    return preferred;

  switch (_GXTypeGetStatus(contentType)) {
    // A dynamic type is bound through its filename extension instead of its identifier, so one
    // without an extension has no handler.
    case GXTypeStatus::Dynamic: {
      const std::optional<std::string> extension =
          GXTypeCopyPreferredTagWithClass(contentType, kGXTagClassFilenameExtension);
      if (!extension) return std::nullopt;
      // Only a type that is a directory and not data stops here. One that is both goes on, and so
      // does one that is neither. A declared type does not pass this test.
      if (!GXTypeConformsTo(contentType, kGXTypeData) && GXTypeConformsTo(contentType, kGXTypeDirectory))
        return std::nullopt;
      return boundIdentifier(*context,
                             _QDGetBindingForTypeInfo(*context, {.extension = *extension}, roles, QDBundleClass::None));
    }
    case GXTypeStatus::Declared:
      return boundIdentifier(*context, _QDGetBindingForContentType(*context, contentType, roles, QDBundleClass::None));
    default: return std::nullopt;
  }
}

std::optional<std::vector<std::string>> QDCopyAllRoleHandlersForContentType(std::string_view contentType, Roles roles) {
  if (contentType.empty() || roles.empty()) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  const QDDatabase& db = context->db();
  return allHandlers(db, QDHandlerPref::GetTagForContentType(db, contentType), roles,
                     [&](const QDClaimData& claim) { return claim.roles().has(roles); });
}

Result<> QDSetDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles, std::string_view handler) {
  return _QDSetContentTypeHandler(std::string(contentType), roles, std::string(handler), kQDVersionNumberNull);
}

Result<> _QDRemoveDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles) {
  return withStatusError(
      _QDDModifyService.call(messages::removeHandlerForContentType, std::string(contentType), roles));
}

// An empty type, a failed context, an unknown type and a missing preference all give empty
// options, so the caller cannot tell these from a preference with no options set.
Flags<HandlerPrefOption> QDGetHandlerOptionsForContentType(std::string_view contentType) {
  if (contentType.empty()) return {};
  const Result<QDContext> context = _QDContextInit();
  if (!context) return {};
  const QDDatabase& db = context->db();
  const std::optional<HandlerTag> tag = QDHandlerPref::GetTagForContentType(db, contentType);
  const QDHandlerPref* preference = tag ? QDHandlerPref::Get(db, QDHandlerPref::GetHandlerPref(db, *tag)) : nullptr;
  return preference ? preference->options : Flags<HandlerPrefOption>();
}

Result<> QDSetHandlerOptionsForContentType(std::string_view contentType, Flags<HandlerPrefOption> options) {
  // The message takes the options before the type, the reverse of this function's own order. An
  // empty type is not caught here but sent as it is.
  return withStatusError(
      _QDDModifyService.call(messages::setHandlerOptionsForContentType, options, std::string(contentType)));
}

std::optional<std::string> QDCopyDefaultHandlerForURLScheme(std::string_view scheme) {
  if (scheme.empty()) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  if (std::optional<std::string> preferred =
          preferredHandler(context->db(), schemeTag(context->db(), scheme), kAllRoles))
    return preferred;
  // The limit to applications holds for this step alone; a preferred handler is returned above
  // without a look at its class.
  return boundIdentifier(*context, _QDGetBindingForURLScheme(*context, scheme, kAllRoles, QDBundleClass::Application));
}

std::optional<std::vector<std::string>> QDCopyAllHandlersForURLScheme(std::string_view scheme) {
  if (scheme.empty()) return std::nullopt;
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  // Unlike the default lookup, this sets no limit on the class of the bundle.
  return allHandlers(context->db(), schemeTag(context->db(), scheme), kAllRoles,
                     [](const QDClaimData&) { return true; });
}

Result<> QDSetDefaultHandlerForURLScheme(std::string_view scheme, std::string_view handler) {
  return _QDSetSchemeHandler(std::string(scheme), std::string(handler), kQDVersionNumberNull);
}

}  // namespace quodra
