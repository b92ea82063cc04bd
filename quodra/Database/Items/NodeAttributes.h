// The attributes of a node, by key. Readers, as in QDDatabase.h.
#pragma once

#include <quodra/Database/Evaluator/TypeData.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Strings.
inline constexpr std::string_view kQDItemContentType = "QDItemContentType";
inline constexpr std::string_view kQDItemFileType = "QDItemFileType";
inline constexpr std::string_view kQDItemFileCreator = "QDItemFileCreator";  // Never has a value.
inline constexpr std::string_view kQDItemExtension = "QDItemExtension";
inline constexpr std::string_view kQDItemDisplayName = "QDItemDisplayName";
inline constexpr std::string_view kQDItemDisplayKind = "QDItemDisplayKind";
inline constexpr std::string_view kQDItemRoleHandlerDisplayName = "QDItemRoleHandlerDisplayName";
// Booleans.
inline constexpr std::string_view kQDItemIsInvisible = "QDItemIsInvisible";
inline constexpr std::string_view kQDItemExtensionIsHidden = "QDItemExtensionIsHidden";
// Dictionaries. The first leads from languages to kinds; the second is Unimplemented.
inline constexpr std::string_view kQDItemDisplayKindLocalizationDictionary = "QDItemDisplayKindLocalizationDictionary";
inline constexpr std::string_view kQDItemQuarantineProperties = "QDItemQuarantineProperties";

// Travels among the evaluator's options: look for the node's own bundle in this process's database and nowhere else.
inline constexpr BindingOptions kFindBundleOnly = BindingOptions::fromBits(0x400);

struct AttributeRequest {
  Roles roles = kAllRoles;  // Of the handler.
  BindingOptions options{};
  BundleUnit bundle{};  // The node's own, when the caller knows it.
};

// BadParameter for an unknown key; AttributeNotFound when the node has no such value.
Result<Value> _QDCopyNodeAttribute(const QDContext& context, const FSNode& node, std::string_view key,
                                   const AttributeRequest& request = {});

// Leaves out the keys that have no value. Any other failure fails them all.
Result<Dictionary> _QDCopyNodeAttributes(const QDContext& context, const FSNode& node,
                                         std::span<const std::string_view> keys, const AttributeRequest& request = {});

// The same after looking for the node's own bundle, which may move the context to a newer snapshot.
Result<Dictionary> _QDFindBundleAndCopyNodeAttributes(QDContext& context, const FSNode& node, Roles roles,
                                                      std::span<const std::string_view> keys,
                                                      BindingOptions options = {});

}  // namespace quodra
