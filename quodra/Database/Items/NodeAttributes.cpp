/*
 * Answers questions about a node by looking up each key in a table of getters. Every public call
 * builds one state and hands it to the getters, so keys that need the same type data or binding
 * share the work. A getter's absent value and a NoRecord failure both count as "no value", which
 * the single-key call reports as AttributeNotFound and the call for several keys leaves out. The
 * variant that finds the node's bundle does so first and then takes the same path.
 */
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/KindStrings.h>
#include <quodra/Database/Items/NodeAttributeState.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>

namespace quodra {
namespace {

using State = QDNodeAttributeStateCache;

Value unlessEmpty(std::string_view text) { return text.empty() ? Value() : Value(text); }

// AllowAbsent lets a property that the node lacks come back as an absent value instead of a
// failure.
Result<Value> resourceValue(const FSNode& node, std::string_view key) {
  return _FSNodeCopyResourcePropertyForKeyWithStatus(node, ResourceOption::UseFileSystem | ResourceOption::AllowAbsent,
                                                     key);
}

Result<Value> contentType(State& state) {
  const QDTypeData data = QD_TRY(state.typeData());
  const GXTypeData* type = _GXTypeGet(state.context.db(), data.type);
  const std::optional<std::string> declared = type ? copyString(state.context.db(), type->identifier) : std::nullopt;
  // A dynamic tag means that the type found doesn't fully cover the item, so an identifier is made
  // from the tag, with the declared one, if there is one, passed along.
  if (data.dynamicTag == DynamicTag::None) return Value(declared);
  return Value(_GXTypeCreateDynamicIdentifierForFileInfo(data.dynamicTagValue(), data.dynamicTagClass(), declared));
}

Result<Value> fileType(State& state) { return unlessEmpty(QD_TRY(state.typeData()).typeCode); }

// An unhandled node leaves through the first QD_TRY with NoRecord, which
// _QDCopyNodeAttributeWithState() turns into an absent value. Other failures are passed on.
Result<Value> handlerName(State& state) {
  const BundleUnit handler = QD_TRY(state.binding()).bundle;
  return resourceValue(QD_TRY(_QDBundleCopyOrCheckNode(state.context.db(), handler)), HYURLLocalizedNameKey);
}

// A getter answers an absent value when the node has none.
struct Attribute {
  std::string_view key;
  Result<Value> (*get)(State&);
};

constexpr Attribute kAttributes[] = {
    {kQDItemContentType, contentType},
    {kQDItemFileType, fileType},
    {kQDItemFileCreator, [](State&) -> Result<Value> { return Value(); }},
    {kQDItemExtension, [](State& state) -> Result<Value> { return unlessEmpty(state.node.URL().pathExtension()); }},
    {kQDItemDisplayName, [](State& state) { return resourceValue(state.node, HYURLLocalizedNameKey); }},
    {kQDItemDisplayKind, [](State& state) -> Result<Value> { return Value(displayKind(state)); }},
    {kQDItemRoleHandlerDisplayName, handlerName},
    {kQDItemIsInvisible, [](State& state) { return resourceValue(state.node, HYURLIsHiddenKey); }},
    {kQDItemExtensionIsHidden, [](State& state) { return resourceValue(state.node, HYURLHasHiddenExtensionKey); }},
    {kQDItemDisplayKindLocalizationDictionary,
     [](State& state) -> Result<Value> { return Value(displayKindLocalizations(state)); }},
    {kQDItemQuarantineProperties, [](State&) -> Result<Value> { return fail(Status::Unimplemented); }},
};

// That nothing handles the node is no failure.
Result<Value> _QDCopyNodeAttributeWithState(State& state, std::string_view key) {
  // The first row with the key answers. A known key without a value gives an absent value, which
  // keeps it apart from an unknown key, the BadParameter below.
  for (const Attribute& attribute : kAttributes) {
    if (attribute.key != key) continue;
    Result<Value> value = attribute.get(state);
    if (value.is(Status::NoRecord)) return Value();
    return value;
  }
  return fail(Status::BadParameter);
}

}  // namespace

Result<Value> _QDCopyNodeAttribute(const QDContext& context, const FSNode& node, std::string_view key,
                                   const AttributeRequest& request) {
  State state(context, node, request);
  Value value = QD_TRY(_QDCopyNodeAttributeWithState(state, key));
  // A caller with a single key has no dictionary to show a gap in, so absence has to become a
  // status.
  if (!value.exists()) return fail(Status::AttributeNotFound);
  return value;
}

Result<Dictionary> _QDCopyNodeAttributes(const QDContext& context, const FSNode& node,
                                         std::span<const std::string_view> keys, const AttributeRequest& request) {
  // One state serves all keys: the display kind and the handler's name, asked for together, need a
  // single binding. The first failing key ends the loop, and the values gathered so far are
  // dropped.
  State state(context, node, request);
  Dictionary values;
  for (const std::string_view key : keys) values.set(key, QD_TRY(_QDCopyNodeAttributeWithState(state, key)));
  return values;
}

Result<Dictionary> _QDFindBundleAndCopyNodeAttributes(QDContext& context, const FSNode& node, Roles roles,
                                                      std::span<const std::string_view> keys, BindingOptions options) {
  AttributeRequest request{roles, options};
  // The search has to come before the state is made, because it may move the context to another
  // snapshot while the state keeps pointers into the current one. A volume is not searched for and
  // keeps an empty bundle, as does a node for which kFindBundleOnly finds nothing.
  if (!node.isVolume()) {
    request.bundle = options.has(kFindBundleOnly) ? _QDBundleFindWithNode(context, node).value_or(BundleUnit())
                                                  : findBundleOfNode(context, node, RegistrationOption::UpdateContext);
  }
  return _QDCopyNodeAttributes(context, node, keys, request);
}

}  // namespace quodra
