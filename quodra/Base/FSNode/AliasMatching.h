// Recognising a file in stored bookmark data. Any thread.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>

namespace quodra {

// Whether the bookmark holds the node's canonical path. False for data that are no bookmark.
inline bool _QDAliasMatchesNode(ByteView bookmarkData, const FSNode& node) {
  const auto path = FSNode::pathForBookmarkData(bookmarkData);
  return path && *path == node.canonicalPath();
}

}  // namespace quodra
