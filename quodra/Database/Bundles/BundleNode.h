// From a bundle's record to its place on the disk. A record says only where the bundle was when it was registered, so
// this looks, once, and the database remembers the answer. Readers may call all of these.
#pragma once

#include <quodra/Database/Bundles/QDBundle.h>

namespace quodra {

// Whether the daemon looks again at a bundle that it has seen before, and has one that has gone unregistered by a later
// barrier. It means nothing in any other process.
enum class CheckNode : bool { No, Yes };

// The bundle's node or, with a `child`, that of the library item of that name. Fails with BadRecord for a missing
// bundle or container record, VolumeNotMounted, or FileNotFound for what has gone or is hidden by this process's
// sandbox.
Result<FSNode> _QDBundleCopyOrCheckNode(QDDatabase& db, BundleUnit unit, StringRef child = {},
                                        CheckNode check = CheckNode::No);

// The same as _QDBundleCopyOrCheckNode without a child or a check, for a caller that has found the node not known yet
// and is about to list the bundle's folder: it looks on the disk, and when the folder is found by opening it, `folder`
// gets it, open. What the disk showed is left in `seen`, which the caller remembers in the schema cache's bundle nodes
// in the same write as what it makes of the node; a record or volume that fails leaves nothing there.
Result<FSNode> _QDBundleCopyNodeOpeningFolder(QDDatabase& db, BundleUnit unit, FileDescriptor& folder,
                                              std::optional<std::optional<FSNode>>& seen);

// In the daemon, whether the bundle is still there. Any other process takes the record's word for it.
Result<> _QDBundleCheckNode(QDDatabase& db, BundleUnit unit);

// Whether the node's modification date is another than the one recorded, or cannot be read.
bool _QDNodeHasChanged(const FSNode& node, const QDBundleData& record);

}  // namespace quodra
