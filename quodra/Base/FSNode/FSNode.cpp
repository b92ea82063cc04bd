#include <unistd.h>

#include <atomic>

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// The numbers are coded.
enum class DirectoryState : uint8_t { Undetermined = 0, NotDirectory = 1, Directory = 2 };

constexpr auto kNever = FSNode::Clock::time_point::max();

DirectoryState directoryState(bool isDirectory) {
  return isDirectory ? DirectoryState::Directory : DirectoryState::NotDirectory;
}

DirectoryState decodedDirectoryState(int64_t number) {
  for (const DirectoryState known : {DirectoryState::NotDirectory, DirectoryState::Directory}) {
    if (number == static_cast<int64_t>(known)) return known;
  }
  return DirectoryState::Undetermined;
}

// Keeps the given URL, and so its cache, unless the canonical one differs.
URL canonicalURL(const URL& url) {
  const Value path = resourceValue(url, HYURLCanonicalPathKey).value_or(Value());
  if (!path.string()) return url;
  const URL canonical = URL::file(*path.string(), url.hasDirectoryPath());
  return canonical == url ? url : canonical;
}

// A failed decoding throws its object away, so any file URL will do for one.
URL decodeFileURL(Decoder& coder) {
  if (auto url = coder.decode<URL>("URL"); url && url->isFileURL()) return *std::move(url);
  coder.failCorrupt("A file node needs a file URL.");
  return URL::file("/");
}

}  // namespace

// Reads may race to update the two atomics: either winner leaves a right answer.
struct FSNode::State {
  State(quodra::URL fileURL, FSNodeFlags flags)
      : url(std::move(fileURL)),
        cacheExpiration(flags.has(FSNodeFlag::NeverExpire | FSNodeFlag::UseFileCache) ? kNever
                                                                                      : Clock::now() + kCacheLifetime),
        isDirectory(flags.has(FSNodeFlag::IsDirectory) ? DirectoryState::Directory : DirectoryState::Undetermined) {}

  const quodra::URL url;
  std::atomic<Clock::time_point> cacheExpiration;
  std::atomic<DirectoryState> isDirectory;
  std::optional<FSNode> referringAliasNode;
};

FSNode::FSNode(quodra::URL url, FSNodeFlags flags) : _state(std::make_shared<State>(std::move(url), flags)) {}

Result<FSNode> FSNode::createWithURL(const quodra::URL& url, FSNodeFlags flags) {
  if (!url.isFileURL()) return fail(Status::BadParameter);
  FSNode node(flags.has(FSNodeFlag::Canonical) ? canonicalURL(url) : url, flags);
  if (flags.has(FSNodeFlag::Resolve)) node = QD_TRY(node.resolvedNodeWithFlags(flags));
  if (flags.has(FSNodeFlag::MustExist | FSNodeFlag::Resolve)) QD_TRY(node.getFileIdentifier());
  return node;
}

Result<FSNode> FSNode::createWithFileSystemRepresentation(std::string_view path, FSNodeFlags flags) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return fail(Status::BadParameter);
  return createWithURL(URL::file(path, flags.has(FSNodeFlag::IsDirectory)), flags);
}

Result<FSNode> FSNode::createWithDirectory(StandardDirectory directory, uint32_t domains,
                                           std::string_view lastPathComponent, bool createIntermediateDirectories,
                                           FSNodeFlags flags) {
  const auto base = standardDirectoryPath(directory, domains);
  if (!base) return fail(Status::DirectoryNotFound);
  const bool isDirectory = flags.has(FSNodeFlag::IsDirectory);
  auto url = URL::file(*base, true);
  if (!lastPathComponent.empty()) url = url.appendingPathComponent(lastPathComponent, isDirectory);
  if (createIntermediateDirectories)
    QD_TRY(makeDirectories((isDirectory ? url : url.deletingLastPathComponent()).path()));
  return createWithURL(url, flags);
}

Result<FSNode> FSNode::createWithConfigurationString(int name, FSNodeFlags flags) {
  char path[kFSNodePathCapacity];
  errno = ENOENT;  // A name that has no value sets none.
  const size_t size = ::confstr(name, path, sizeof path);
  if (size == 0) return failWithErrno();
  if (size > sizeof path) return fail(Status::BadPath);
  return createWithFileSystemRepresentation(path, flags);
}

Result<TemporaryNode> FSNode::createTemporaryNodeOnVolume(const std::optional<FSNode>& volume, FSNodeFlags flags) {
  if (flags.has(FSNodeFlag::MustExist)) return fail(Status::BadParameter);
  const FSNode directory = QD_TRY((volume ? *volume : rootVolumeNode()).temporaryDirectoryNodeWithFlags());
  const std::string pathTemplate = appendingPathComponent(directory.path(), "qd-XXXXXXXXXXXXXXXX");
  if (pathTemplate.size() >= kFSNodePathCapacity) return fail(Status::BadPath);

  UniqueFile made = flags.has(FSNodeFlag::IsDirectory) ? UniqueFile{QD_TRY(makeUniqueDirectory(pathTemplate)), {}}
                                                       : QD_TRY(makeUniqueFile(pathTemplate));
  FSNode node = QD_TRY(createWithFileSystemRepresentation(made.path, flags));
  return TemporaryNode{std::move(node), std::move(made.descriptor)};
}

const FSNode& FSNode::rootVolumeNode() {
  static const auto& root = *new FSNode(URL::file("/"), FSNodeFlag::IsDirectory);
  return root;
}

FSNode FSNode::copy() const {
  FSNode node(URL(), {});
  node._state->isDirectory = _state->isDirectory.load();
  node._state->referringAliasNode = _state->referringAliasNode;
  return node;
}

const URL& FSNode::URL() const { return _state->url; }

Result<Value> FSNode::getResourceValue(std::string_view key, ResourceOptions options) const {
  const bool asksIfDirectory = key == HYURLIsDirectoryKey;
  if (const DirectoryState known = _state->isDirectory; asksIfDirectory && known != DirectoryState::Undetermined) {
    return Value(known == DirectoryState::Directory);
  }

  clearURLPropertyCacheIfStale();
  Value value;
  if (options.has(ResourceOption::UseFileSystem)) {
    value = QD_TRY(resourceValue(URL(), key));
  } else if (auto cached = cachedResourceValue(URL(), key)) {
    value = *std::move(cached);
  } else {
    return fail(Status::NotCached);
  }

  if (!value.exists() && !options.has(ResourceOption::AllowAbsent)) return fail(Status::NoValue);
  if (asksIfDirectory && value.exists()) _state->isDirectory = directoryState(value.isTrue());
  return value;
}

Result<> FSNode::setResourceValue(const Value& value, std::string_view key, ResourceOptions options) const {
  const bool hasValue = value.exists() || options.has(ResourceOption::AllowAbsent);
  if (!options.has(ResourceOption::UseFileSystem) || !hasValue) return fail(Status::BadParameter);
  return quodra::setResourceValue(URL(), key, value);
}

Value FSNode::getTemporaryResourceValue(std::string_view key) const {
  return getResourceValue(key, {}).value_or(Value());
}

void FSNode::setTemporaryResourceValue(Value value, std::string_view key) const {
  freshResourceCache().store(key, std::move(value));
}

ResourceCache& FSNode::freshResourceCache() const {
  clearURLPropertyCacheIfStale();
  return URL().resourceCache();
}

void FSNode::clearURLPropertyCacheIfStale(Clock::time_point now) const {
  if (now <= _state->cacheExpiration.load()) return;
  URL().resourceCache().clear();
  _state->cacheExpiration = now + kCacheLifetime;
}

Result<FSNode> FSNode::childNodeWithRelativePath(std::string_view relativePath, FSNodeFlags flags) const {
  if (relativePath.empty()) return fail(Status::BadName);
  if (relativePath.ends_with('/')) flags |= FSNodeFlag::IsDirectory;
  const auto child = URL().appendingPathComponent(relativePath, flags.has(FSNodeFlag::IsDirectory));
  if (!child.fileSystemPath()) return fail(Status::BadPath);
  return createWithURL(child, flags);
}

Result<FSNode> FSNode::volumeNodeWithFlags(FSNodeFlags flags) const {
  const Value volume = QD_TRY(getResourceValue(HYURLVolumeURLKey));
  if (!volume.url()) return fail(Status::NoValue);
  return createWithURL(*volume.url(), flags | FSNodeFlag::IsDirectory);
}

Result<FSNode> FSNode::temporaryDirectoryNodeWithFlags(FSNodeFlags flags) const {
  const auto directory = temporaryDirectory();
  if (!directory) return fail(makeError(Status::DirectoryNotFound).withUnderlying(directory.error()));
  return createWithFileSystemRepresentation(*directory, flags | FSNodeFlag::IsDirectory);
}

Result<URL> FSNode::diskImageURLWithFlags(FSNodeFlags) const {
  const Value image = QD_TRY(getResourceValue(_kRBURLDiskImageBackingURLKey));
  if (!image.url()) return fail(Status::NoValue);
  return *image.url();
}

Result<FSNode> FSNode::resolvedNodeWithFlags(FSNodeFlags flags) const {
  if (isDirectory() || !isResolvable()) return *this;

  const std::string targetPath = QD_TRY(quodra::canonicalPath(path()));
  const bool leadsToDirectory = directoryExists(targetPath);
  FSNode target = QD_TRY(createWithURL(URL::file(targetPath, leadsToDirectory), flags.without(FSNodeFlag::Resolve)));
  target._state->isDirectory = directoryState(leadsToDirectory || flags.has(FSNodeFlag::IsDirectory));
  target.setReferringAliasNode(*this);
  return target;
}

const std::optional<FSNode>& FSNode::referringAliasNode() const { return _state->referringAliasNode; }

void FSNode::setReferringAliasNode(std::optional<FSNode> alias) { _state->referringAliasNode = std::move(alias); }

bool FSNode::operator==(const FSNode& other) const {
  if (URL() == other.URL()) return true;
  const auto mine = getResourceValue(HYURLFileResourceIdentifierKey);
  const auto theirs = other.getResourceValue(HYURLFileResourceIdentifierKey);
  return mine && theirs && *mine == *theirs;
}

size_t FSNode::hash() const {
  const auto identifier = getFileIdentifier();
  return identifier ? std::hash<uint64_t>{}(*identifier) : 0;
}

std::string FSNode::description() const {
  static constexpr char kDirectoryMarks[] = {'?', 'n', 'y'};
  return format("<FSNode %p> { isDir = %c, path = '%s' }", static_cast<const void*>(_state.get()),
                kDirectoryMarks[static_cast<size_t>(_state->isDirectory.load())],
                getFileSystemRepresentation().value_or("?"));
}

void FSNode::encodeWithCoder(Encoder& coder) const {
  coder.encode("URL", URL());
  coder.encode("isDirectory", static_cast<int64_t>(_state->isDirectory.load()));
  coder.encode("referringAliasNode", _state->referringAliasNode);
}

FSNode::FSNode(Decoder& coder) : FSNode(decodeFileURL(coder), {}) {
  _state->isDirectory = decodedDirectoryState(coder.decodeOrDefault<int64_t>("isDirectory"));
  _state->referringAliasNode = coder.decode<FSNode>("referringAliasNode");
}

}  // namespace quodra
