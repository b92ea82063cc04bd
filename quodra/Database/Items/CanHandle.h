// Whether one particular bundle handles an item in any of the given roles. Readers, as in QDDatabase.h.
#pragma once

#include <quodra/Database/Records/Roles.h>
#include <quodra/Database/Session/Context.h>

namespace quodra {

// By a claim, or because the bundle takes any document.
bool _QDCanBundleHandleNode(QDContext& context, BundleUnit bundle, const FSNode& node, Roles roles);
// A file URL as the file that it leads to, any other by its scheme.
bool _QDCanBundleHandleURL(QDContext& context, BundleUnit bundle, const URL& url, Roles roles);
// The scheme may be in any case.
bool _QDCanBundleHandleURLScheme(const QDContext& context, BundleUnit bundle, std::string_view scheme, Roles roles);

struct SniffedType {
  std::optional<std::string> extension;
  std::optional<std::string> identifier;
};

// The device does not guess types from contents, so both find nothing.
inline SniffedType _QDCopySniffedExtensionAndTypeIdentifierForURL(const URL&) { return {}; }
inline SniffedType _QDCopySniffedExtensionAndTypeIdentifierForFileData(ByteView) { return {}; }

}  // namespace quodra
