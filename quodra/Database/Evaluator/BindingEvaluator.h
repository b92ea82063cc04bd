// Which bundle handles an item in given roles. The user's preference is tried first, then the claims on the item's
// type, on its tags and on its parent types. All are readers, as in QDDatabase.h, and fail with NoRecord when nothing
// is bound.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Evaluator/TypeData.h>
#include <quodra/Database/Records/Claim.h>

namespace quodra {

// The pointers lead into the image.
struct QDBinding {
  BundleUnit bundle;
  const QDBundleData* bundleData = nullptr;
  ClaimUnit claim;  // None when the bundle was bound without a claim.
  const QDClaimData* claimData = nullptr;
};

struct BindingRequest {
  Roles roles = kAllRoles;
  QDBundleClass bundleClass{};  // The zero class stands for any.
  BindingOptions options{};
  BundleUnit bundle{};  // When set, only its claims count, and it is the answer even without one.
};

// Whatever the caller knows of an item.
struct TypeInfo {
  OSType typeCode = 0;
  OSType creator = 0;
  std::string_view extension{};
  std::string_view mimeType{};
  std::optional<std::string_view> contentType{};  // What the item's type has to conform to.
};

Result<QDBinding> _QDGetBinding(const QDContext& context, const QDTypePortfolio& item, const BindingRequest& request);

Result<QDBinding> _QDGetBindingForTypeInfo(const QDContext& context, const TypeInfo& info, Roles roles,
                                           QDBundleClass bundleClass, BindingOptions options = {});

// An empty MIME type is none.
Result<QDBinding> _QDGetBindingForNode(QDContext& context, const FSNode& node, std::string_view mimeType, Roles roles,
                                       QDBundleClass bundleClass, BindingOptions options = {});
Result<QDBinding> _QDGetBindingForNodeWithBundle(QDContext& context, const FSNode& node, BundleUnit bundle, Roles roles,
                                                 BindingOptions options = {});

// Only by the claims on that very identifier.
Result<QDBinding> _QDGetBindingForContentType(const QDContext& context, std::string_view contentType, Roles roles,
                                              QDBundleClass bundleClass);
// As an item with the type's first extension and MIME type, under its first parent.
Result<QDBinding> _QDGetBindingForPreferredTagsOfContentType(const QDContext& context, std::string_view contentType,
                                                             Roles roles, QDBundleClass bundleClass);

Result<QDBinding> _QDGetBindingForURLScheme(const QDContext& context, std::string_view scheme, Roles roles,
                                            QDBundleClass bundleClass);

}  // namespace quodra
