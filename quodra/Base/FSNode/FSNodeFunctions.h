// File nodes for code that speaks in status codes: the operations of FSNode as plain functions, whose failures are
// statuses (a missing file is Status::FileNotFound) unless said otherwise. Any thread may call them.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Status.h>

namespace quodra {

// The same result, with its error turned into the status that stands for it.
template <class T>
Result<T> withStatusError(Result<T> result) {
  if (!result) return fail(_QDGetOSStatusFromHYError(result.error()));
  return result;
}

// ---- Making nodes

inline Result<FSNode> FSNodeCreateWithURL(const URL& url, FSNodeFlags flags = {}) {
  return withStatusError(FSNode::createWithURL(url, flags));
}
inline Result<FSNode> FSNodeCreateWithPath(std::string_view path, FSNodeFlags flags = {}) {
  return withStatusError(FSNode::createWithFileSystemRepresentation(path, flags));
}
inline Result<FSNode> _FSNodeCreateWithDirectoryInDomain(StandardDirectory directory, uint32_t domains,
                                                         std::string_view lastComponent, bool createIntermediates,
                                                         FSNodeFlags flags = {}) {
  return withStatusError(FSNode::createWithDirectory(directory, domains, lastComponent, createIntermediates, flags));
}
inline Result<FSNode> _FSNodeCreateWithConfigurationString(int name, FSNodeFlags flags = {}) {
  return withStatusError(FSNode::createWithConfigurationString(name, flags));
}
inline Result<TemporaryNode> _FSNodeCreateTemporaryNode(const std::optional<FSNode>& volume, FSNodeFlags flags = {}) {
  return withStatusError(FSNode::createTemporaryNodeOnVolume(volume, flags));
}
inline FSNode FSNodeCopyNode(const FSNode& node) { return node.copy(); }
inline const FSNode& FSNodeGetRootVolume() { return FSNode::rootVolumeNode(); }

// ---- Related nodes

inline Result<FSNode> FSNodeCopyChild(const FSNode& node, std::string_view relativePath, FSNodeFlags flags = {}) {
  return withStatusError(node.childNodeWithRelativePath(relativePath, flags));
}
inline Result<FSNode> FSNodeCopyVolume(const FSNode& node, FSNodeFlags flags = {}) {
  return withStatusError(node.volumeNodeWithFlags(flags));
}
inline Result<URL> _FSNodeCopyDiskImageURL(const FSNode& node, FSNodeFlags flags = {}) {
  return withStatusError(node.diskImageURLWithFlags(flags));
}
inline Result<FSNode> FSNodeCopyResolvedNode(const FSNode& node, FSNodeFlags flags = {}) {
  return withStatusError(node.resolvedNodeWithFlags(flags));
}
inline const std::optional<FSNode>& FSNodeGetReferringAliasNode(const FSNode& node) {
  return node.referringAliasNode();
}

// ---- Resource values and extended attributes. Only the first of these turns its error into a status.

inline Result<Value> _FSNodeCopyResourcePropertyForKeyWithStatus(const FSNode& node, ResourceOptions options,
                                                                 std::string_view key) {
  return withStatusError(node.getResourceValue(key, options));
}
inline Result<Value> FSNodeCopyResourcePropertyForKey(const FSNode& node, ResourceOptions options,
                                                      std::string_view key) {
  return node.getResourceValue(key, options);
}
inline Result<> _FSNodeSetResourcePropertyForKey(const FSNode& node, ResourceOptions options, std::string_view key,
                                                 const Value& value) {
  return node.setResourceValue(value, key, options);
}
inline Value _FSNodeCopyTemporaryResourcePropertyForKey(const FSNode& node, std::string_view key) {
  return node.getTemporaryResourceValue(key);
}
inline void _FSNodeSetTemporaryResourcePropertyForKey(const FSNode& node, std::string_view key, Value value) {
  node.setTemporaryResourceValue(std::move(value), key);
}
inline Result<Bytes> _FSNodeCopyExtendedAttribute(const FSNode& node, const std::string& name,
                                                  Links links = Links::Follow) {
  return node.extendedAttributeWithName(name, links);
}
inline Result<> _FSNodeSetExtendedAttribute(const FSNode& node, const std::string& name, std::optional<ByteView> value,
                                            Links links = Links::Follow) {
  return node.setExtendedAttribute(value, name, links);
}

// ---- What the file is

inline bool FSNodeIsDirectory(const FSNode& node) { return node.isDirectory(); }
inline bool FSNodeIsBusyDirectory(const FSNode& node) { return node.isBusyDirectory(); }
inline bool FSNodeIsResolvable(const FSNode& node) { return node.isResolvable(); }
inline bool FSNodeIsSymlink(const FSNode& node) { return node.isSymbolicLink(); }
inline bool FSNodeIsAliasFile(const FSNode& node) { return node.isAliasFile(); }
inline bool FSNodeIsRegularFile(const FSNode& node) { return node.isRegularFile(); }
inline bool FSNodeIsHidden(const FSNode& node) { return node.isHidden(); }
inline bool _FSNodeHasHiddenExtension(const FSNode& node) { return node.hasHiddenExtension(); }
inline bool FSNodeIsVolume(const FSNode& node) { return node.isVolume(); }
inline bool FSNodeIsMountTrigger(const FSNode& node) { return node.isMountTrigger(); }
inline bool FSNodeIsOnDiskImage(const FSNode& node) { return node.isOnDiskImage(); }
inline bool FSNodeIsOnLocalVolume(const FSNode& node) { return node.isOnLocalVolume(); }
inline bool FSNodeIsExecutable(const FSNode& node) { return node.isExecutable(); }
inline bool FSNodeHasPackageBit(const FSNode& node) { return node.hasPackageBit(); }

// ---- Path and name

inline const URL& FSNodeGetURL(const FSNode& node) { return node.URL(); }
inline std::string _FSNodeCopyPath(const FSNode& node) { return node.path(); }
inline std::string _FSNodeCopyCanonicalPath(const FSNode& node) { return node.canonicalPath(); }
inline std::string FSNodeCopyName(const FSNode& node) { return node.name(); }
inline std::string FSNodeCopyExtension(const FSNode& node) { return node.extension(); }
inline Result<std::string> _FSNodeGetPath(const FSNode& node) { return node.getFileSystemRepresentation(); }

// ---- Identifiers, sizes, dates, bundles and codes

inline Result<uint64_t> FSNodeGetVolumeIdentifier(const FSNode& node) {
  return withStatusError(node.getVolumeIdentifier());
}
inline Result<int32_t> FSNodeGetDeviceNumber(const FSNode& node) { return withStatusError(node.getDeviceNumber()); }
inline Result<uint64_t> FSNodeGetInodeNumber(const FSNode& node) { return withStatusError(node.getInodeNumber()); }
inline Result<uint64_t> FSNodeGetFileIdentifier(const FSNode& node) {
  return withStatusError(node.getFileIdentifier());
}
inline Result<uint64_t> FSNodeGetDataForkSize(const FSNode& node) { return withStatusError(node.getLength()); }
inline Result<Date> FSNodeGetCreationDate(const FSNode& node) { return withStatusError(node.getCreationDate()); }
inline Result<Date> FSNodeGetContentModificationDate(const FSNode& node) {
  return withStatusError(node.getContentModificationDate());
}
inline Result<FileOwner> FSNodeGetOwner(const FSNode& node) { return node.getOwner(); }
inline Result<Bundle> FSNodeCopyBundle(const FSNode& node) { return node.RBBundle(); }
inline Result<Value> FSNodeCopyBundleInfoDictionary(const FSNode& node) { return node.bundleInfoDictionary(); }
inline Result<TypeAndCreator> FSNodeGetQVFTypeAndCreatorCodes(const FSNode& node) {
  return withStatusError(node.getQVFType());
}
inline Result<KestromInfo> _FSNodeGetKestromInfo(const FSNode& node) { return withStatusError(node.getKestromInfo()); }
inline Result<std::string> FSNodeCopyWriterBundleIdentifier(const FSNode& node) {
  return node.getWriterBundleIdentifier();
}

// ---- Sandboxes. The zero token is this process.

inline bool _FSCanReadURLFromSandbox(const URL& url, const AuditToken& token = {}) {
  return FSNode::canReadURL(url, token);
}
inline bool _FSCanWriteToURLFromSandbox(const URL& url, const AuditToken& token = {}) {
  return FSNode::canWriteURL(url, token);
}
inline bool _FSCanReadURLMetadataFromSandbox(const URL& url, const AuditToken& token = {}) {
  return FSNode::canReadMetadataOfURL(url, token);
}
inline bool _FSNodeCanReadFromSandbox(const FSNode& node, const AuditToken& token = {}) {
  return node.canReadFromSandboxWithAuditToken(token);
}
inline bool _FSNodeCanWriteFromSandbox(const FSNode& node, const AuditToken& token = {}) {
  return node.canWriteFromSandboxWithAuditToken(token);
}
inline bool _FSNodeCanReadMetadataFromSandbox(const FSNode& node, const AuditToken& token = {}) {
  return node.canReadMetadataFromSandboxWithAuditToken(token);
}

// ---- Bookmark data

inline Result<Bytes> FSNodeBookmarkDataCreateFromFSNode(const FSNode& node) { return node.bookmarkData(); }
inline Result<FSNode> FSNodeBookmarkDataCopyResolvedFSNode(ByteView data) {
  return FSNode::createByResolvingBookmarkData(data);
}
inline Result<std::string> FSNodeBookmarkDataCopyPath(ByteView data) { return FSNode::pathForBookmarkData(data); }
inline Result<std::string> FSNodeBookmarkDataCopyName(ByteView data) { return FSNode::nameForBookmarkData(data); }
inline Result<uint64_t> FSNodeBookmarkDataGetVolumeIdentifier(ByteView data) {
  return withStatusError(FSNode::getVolumeIdentifierForBookmarkData(data));
}
inline int FSNodeBookmarkDataCompare(ByteView a, ByteView b) { return FSNode::compareBookmarkData(a, b); }

}  // namespace quodra
