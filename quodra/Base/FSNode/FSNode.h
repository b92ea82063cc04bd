// How the registry refers to a file: its URL, with resource values that are cached for five seconds, and the alias that
// led to it. An FSNode is a handle, cheap to pass; handles of one node share what it has learnt. Any thread may use a
// node, once it is made and its referring alias is set.
//
// Failures are errors of the status-code domain, or the file system's POSIX errors. FSNodeFunctions.h has the same
// operations with every failure as a status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Base/Text/OSType.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Device/StandardDirectories.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Process/AuditToken.h>

namespace quodra {

class Decoder;
class Encoder;

enum class FSNodeFlag : uint32_t {
  MustExist = 0x01,
  Resolve = 0x02,           // Gives the node of a link's target. Implies MustExist.
  AllowInteraction = 0x04,  // Resolving a link never needs the user, so this changes nothing.
  IsDirectory = 0x08,       // The caller knows, which saves asking the disk. A directory is never resolved.
  NeverExpire = 0x10,
  Canonical = 0x20,     // Takes the URL of the canonical path, when there is one.
  UseFileCache = 0x40,  // For the provider of resource values, who must not empty the cache. Implies NeverExpire.
};
QD_FLAGS(FSNodeFlag);
using FSNodeFlags = Flags<FSNodeFlag>;

enum class ResourceOption : uint32_t {
  UseFileSystem = 0x1,  // Without it, a value that is not cached is Status::NotCached, and nothing can be set.
  AllowAbsent = 0x2,    // Without it, an absent value is Status::NoValue.
};
QD_FLAGS(ResourceOption);
using ResourceOptions = Flags<ResourceOption>;

// Every path that the registry handles is shorter than this.
inline constexpr size_t kFSNodePathCapacity = 1024;

// The desktop file manager's information about a file, in the machine's byte order. A folder has its window's bounds
// where a file has the two codes.
struct KestromInfo {
  static constexpr uint16_t kHasBundle = 0x2000;

  OSType type = 0;
  OSType creator = 0;
  uint16_t flags = 0;
  int16_t location[2] = {};
  uint16_t reserved = 0;
  uint8_t extended[16] = {};
};
static_assert(sizeof(KestromInfo) == kKestromInfoSize && offsetof(KestromInfo, flags) == 8);

struct FileOwner {
  uid_t user;
  gid_t group;
};

struct TemporaryNode;

class FSNode {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kCacheLifetime{5};

  // ---- Making nodes

  // The node shares the URL's cache of resource values. Any but a file URL is Status::BadParameter.
  static Result<FSNode> createWithURL(const quodra::URL& url, FSNodeFlags flags = {});
  static Result<FSNode> createWithFileSystemRepresentation(std::string_view path, FSNodeFlags flags = {});

  // A standard directory, or the item `lastPathComponent` in it.
  static Result<FSNode> createWithDirectory(StandardDirectory directory, uint32_t domains,
                                            std::string_view lastPathComponent, bool createIntermediateDirectories,
                                            FSNodeFlags flags = {});

  // The path that confstr() gives for the name.
  static Result<FSNode> createWithConfigurationString(int name, FSNodeFlags flags = {});

  // A new file, or with IsDirectory a new directory, in the volume's temporary directory; by default the root volume's.
  static Result<TemporaryNode> createTemporaryNodeOnVolume(const std::optional<FSNode>& volume, FSNodeFlags flags = {});

  static const FSNode& rootVolumeNode();

  // A node of its own with the same URL, whose cache expires as usual whatever this one's does.
  FSNode copy() const;

  // ---- The URL and its resource values

  const quodra::URL& URL() const;

  Result<Value> getResourceValue(std::string_view key, ResourceOptions options = ResourceOption::UseFileSystem) const;
  Result<> setResourceValue(const Value& value, std::string_view key,
                            ResourceOptions options = ResourceOption::UseFileSystem) const;

  // Temporary values live in the cache alone, and go when it expires. Absent when there is none.
  Value getTemporaryResourceValue(std::string_view key) const;
  void setTemporaryResourceValue(Value value, std::string_view key) const;

  // The cache itself, emptied first if it is stale, for temporary objects that are no Value.
  ResourceCache& freshResourceCache() const;
  void clearURLPropertyCacheIfStale(Clock::time_point now = Clock::now()) const;

  // ---- Related nodes

  // A final "/" says that the child is a directory.
  Result<FSNode> childNodeWithRelativePath(std::string_view relativePath, FSNodeFlags flags = {}) const;
  Result<FSNode> volumeNodeWithFlags(FSNodeFlags flags = {}) const;
  Result<FSNode> temporaryDirectoryNodeWithFlags(FSNodeFlags flags = {}) const;
  Result<quodra::URL> diskImageURLWithFlags(FSNodeFlags flags = {}) const;

  // The target of a link, which then refers back to this node; anything else is its own result.
  Result<FSNode> resolvedNodeWithFlags(FSNodeFlags flags = {}) const;
  const std::optional<FSNode>& referringAliasNode() const;
  void setReferringAliasNode(std::optional<FSNode> alias);

  // ---- What the file is. A question that cannot be answered is false; links are not followed.

  bool isDirectory() const;
  // Nothing when only the disk could tell.
  std::optional<bool> getIsDirectory_NoIO() const;
  bool isBusyDirectory() const { return false; }
  bool isRegularFile() const { return isTrue(HYURLIsRegularFileKey); }
  bool isSymbolicLink() const { return isTrue(HYURLIsSymbolicLinkKey); }
  bool isResolvable() const { return isTrue(HYURLIsAliasFileKey); }
  bool isAliasFile() const { return isResolvable() && !isSymbolicLink(); }
  bool isHidden() const { return isTrue(HYURLIsHiddenKey); }
  bool hasHiddenExtension() const { return isTrue(HYURLHasHiddenExtensionKey); }
  bool isVolume() const { return isTrue(HYURLIsVolumeKey) || isMountTrigger(); }
  bool isMountTrigger() const { return isTrue(HYURLIsMountTriggerKey); }
  bool isOnDiskImage() const { return isTrue(_kRBURLVolumeIsDiskImageKey); }
  bool isOnLocalVolume() const { return isTrue(HYURLVolumeIsLocalKey); }
  // A plain program: a regular file with an execute bit, and neither an extension nor a type code.
  bool isExecutable() const;
  bool hasPackageBit() const;

  // ---- Path and name. They follow from the URL where the disk cannot tell.

  const std::string& path() const { return URL().path(); }
  std::string canonicalPath() const;
  // The path, when it is fit for a system call and shorter than kFSNodePathCapacity; else Status::BadPath.
  Result<std::string> getFileSystemRepresentation() const;
  std::string name() const { return std::string(URL().lastPathComponent()); }
  // In lower case; empty when there is none.
  std::string extension() const;

  // ---- Identifiers, sizes and dates. A date that the file lacks is 0.

  Result<uint64_t> getVolumeIdentifier() const { return number(_kRBURLVolumeIDKey); }
  Result<int32_t> getDeviceNumber() const;
  Result<uint64_t> getInodeNumber() const { return number(_kRBURLInodeNumberKey); }
  Result<uint64_t> getFileIdentifier() const { return number(_kRBURLFileIDKey); }
  Result<uint64_t> getLength() const { return number(HYURLFileSizeKey); }
  Result<Date> getCreationDate() const { return date(HYURLCreationDateKey); }
  Result<Date> getContentModificationDate() const { return date(HYURLContentModificationDateKey); }
  Result<FileOwner> getOwner() const;

  // ---- Bundles and codes. What the file does not have is Status::NoValue.

  // Opened afresh. Status::SandboxDenied when this process's sandbox may not read it.
  Result<Bundle> RBBundle() const;
  // A dictionary that is not empty.
  Result<Value> bundleInfoDictionary() const;
  // A directory's come from its "Contents/PkgInfo", a file's from its information block.
  Result<TypeAndCreator> getQVFType() const;
  Result<KestromInfo> getKestromInfo() const;
  // Always Status::Unimplemented: the device does not record who wrote a file.
  Result<std::string> getWriterBundleIdentifier() const;

  // ---- What a process's sandbox allows; the zero token is this process. Without a sandbox, everything.

  static bool canReadURL(const quodra::URL& url, const AuditToken& token = {});
  static bool canWriteURL(const quodra::URL& url, const AuditToken& token = {});
  // Whoever may read a directory may read the metadata of what is in it.
  static bool canReadMetadataOfURL(const quodra::URL& url, const AuditToken& token = {});
  bool canReadFromSandboxWithAuditToken(const AuditToken& token = {}) const { return canReadURL(URL(), token); }
  bool canWriteFromSandboxWithAuditToken(const AuditToken& token = {}) const { return canWriteURL(URL(), token); }
  bool canReadMetadataFromSandboxWithAuditToken(const AuditToken& token = {}) const {
    return canReadMetadataOfURL(URL(), token);
  }

  // ---- Extended attributes

  Result<Bytes> extendedAttributeWithName(const std::string& name, Links links = Links::Follow) const;
  // No value removes the attribute, which need not exist.
  Result<> setExtendedAttribute(std::optional<ByteView> value, const std::string& name,
                                Links links = Links::Follow) const;

  // ---- Bookmark data: the bytes of the canonical path. They come from peers and from the store, so data that are not
  // an absolute path shorter than kFSNodePathCapacity, free of zero bytes, are Status::BadParameter.

  Result<Bytes> bookmarkData() const;
  static Result<FSNode> createByResolvingBookmarkData(ByteView data);
  static Result<std::string> pathForBookmarkData(ByteView data);
  static Result<std::string> nameForBookmarkData(ByteView data);
  static Result<uint64_t> getVolumeIdentifierForBookmarkData(ByteView data);
  // 0 when they are the same, else 1.
  static int compareBookmarkData(ByteView a, ByteView b) { return asText(a) == asText(b) ? 0 : 1; }

  // ---- As a value

  // Nodes are equal when their URLs are, or when they name one file.
  bool operator==(const FSNode& other) const;
  // Whether the two are handles of one node.
  bool isSameNode(const FSNode& other) const { return _state == other._state; }
  size_t hash() const;
  std::string description() const;

  void encodeWithCoder(Encoder& coder) const;
  explicit FSNode(Decoder& coder);

 private:
  struct State;
  FSNode(quodra::URL url, FSNodeFlags flags);

  bool isTrue(std::string_view key) const;
  Result<uint64_t> number(std::string_view key) const;
  Result<Date> date(std::string_view key) const;

  std::shared_ptr<State> _state;
};

struct TemporaryNode {
  FSNode node;
  FileDescriptor descriptor;  // Open for reading and writing; empty for a directory.
};

}  // namespace quodra
