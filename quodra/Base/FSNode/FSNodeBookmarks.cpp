#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Nothing unless the data are a path that could be resolved.
std::optional<std::string_view> usablePath(ByteView data) {
  const std::string_view path = asText(data);
  const bool isUsable =
      path.starts_with('/') && path.size() < kFSNodePathCapacity && path.find('\0') == std::string_view::npos;
  if (!isUsable) return std::nullopt;
  return path;
}

}  // namespace

Result<Bytes> FSNode::bookmarkData() const {
  Bytes data = copyBytes(asBytes(canonicalPath()));
  if (!usablePath(data)) return fail(Status::BadPath);  // It could never be resolved.
  return data;
}

Result<std::string> FSNode::pathForBookmarkData(ByteView data) {
  const std::optional<std::string_view> path = usablePath(data);
  if (!path) return fail(Status::BadParameter);
  return std::string(*path);
}

Result<FSNode> FSNode::createByResolvingBookmarkData(ByteView data) {
  const std::string path = QD_TRY(pathForBookmarkData(data));
  return createWithFileSystemRepresentation(path, path.ends_with('/') ? FSNodeFlag::IsDirectory : FSNodeFlags());
}

Result<std::string> FSNode::nameForBookmarkData(ByteView data) {
  const std::optional<std::string_view> path = usablePath(data);
  if (!path) return fail(Status::BadParameter);
  return std::string(lastPathComponent(*path));
}

Result<uint64_t> FSNode::getVolumeIdentifierForBookmarkData(ByteView data) {
  return QD_TRY(createByResolvingBookmarkData(data)).getVolumeIdentifier();
}

}  // namespace quodra
