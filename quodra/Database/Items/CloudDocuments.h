// What a cloud-document library would say about a file. This system has none, so no file is a cloud document. Any
// thread.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Database/Units.h>

namespace quodra {

// The application whose cloud container holds the node.
inline BundleUnit _QDFindDQBundleForNode(const FSNode&) { return {}; }

// The name to show for a cloud container, and for the stand-in of a document that has not been downloaded.
inline std::optional<std::string> _QDGetDQDisplayNameForContainerNode(const FSNode&) { return std::nullopt; }
inline std::optional<std::string> _QDGetDQDisplayNameForSideFaultFileNode(const FSNode&) { return std::nullopt; }

}  // namespace quodra
