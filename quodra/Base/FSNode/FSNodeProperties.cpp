#include <endian.h>

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Files/ExtendedAttributes.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// Temporary values. An empty dictionary, and null, record that the disk has been asked in vain.
constexpr std::string_view kInfoDictionaryKey = "com.zorvel.QDBundleInfoDictionaryKey";
constexpr std::string_view kPkgInfoKey = "com.zorvel.QDPkgInfoKey";

template <class Read>
Value temporaryValue(const FSNode& node, std::string_view key, Read read) {
  Value value = node.getTemporaryResourceValue(key);
  if (!value.exists()) {
    value = read();
    node.setTemporaryResourceValue(value, key);
  }
  return value;
}

// The type and then the creator, each big-endian.
Value readPkgInfo(const std::string& directory) {
  constexpr size_t kSize = 2 * sizeof(OSType);
  const auto file = openForReading(appendingPathComponent(directory, "Contents/PkgInfo"));
  const Bytes bytes = file ? readAt(file->get(), 0, kSize).value_or(Bytes()) : Bytes();
  if (bytes.size() < kSize) return Value::null();
  return XRBNumberCreateWithQVFTypeAndCreatorCodes(be32toh(loadUnaligned<OSType>(&bytes[0])),
                                                   be32toh(loadUnaligned<OSType>(&bytes[sizeof(OSType)])));
}

}  // namespace

bool FSNode::isTrue(std::string_view key) const { return getResourceValue(key).value_or(Value()).isTrue(); }

Result<uint64_t> FSNode::number(std::string_view key) const {
  return QD_TRY(getResourceValue(key)).unsignedInteger().value_or(0);
}

Result<Date> FSNode::date(std::string_view key) const {
  const Value value = QD_TRY(getResourceValue(key, ResourceOption::UseFileSystem | ResourceOption::AllowAbsent));
  return value.date().value_or(Date());
}

bool FSNode::isDirectory() const { return isTrue(HYURLIsDirectoryKey); }

std::optional<bool> FSNode::getIsDirectory_NoIO() const {
  return getTemporaryResourceValue(HYURLIsDirectoryKey).boolean();
}

bool FSNode::isExecutable() const {
  constexpr mode_t kExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;
  if (!isRegularFile() || !(number(_kRBURLStatModeKey).value_or(0) & kExecuteBits) || !extension().empty())
    return false;
  const auto codes = getQVFType();
  return codes && (codes->type == 0 || codes->type == kUnknownOSType);
}

bool FSNode::hasPackageBit() const {
  return isDirectory() && (getKestromInfo().value_or(KestromInfo()).flags & KestromInfo::kHasBundle);
}

std::string FSNode::canonicalPath() const {
  const Result<Value> canonical = getResourceValue(HYURLCanonicalPathKey);
  if (const std::string* const found = canonical ? canonical->string() : nullptr) return *found;
  return path();
}

Result<std::string> FSNode::getFileSystemRepresentation() const {
  auto representation = URL().fileSystemPath();
  if (!representation || representation->size() >= kFSNodePathCapacity) return fail(Status::BadPath);
  return *std::move(representation);
}

std::string FSNode::extension() const { return lowercased(URL().pathExtension()); }

Result<int32_t> FSNode::getDeviceNumber() const {
  return static_cast<int32_t>(QD_TRY(number(_kRBURLVolumeDeviceIDKey)));
}

Result<FileOwner> FSNode::getOwner() const {
  const auto user = number(_kRBURLOwnerIDKey);
  const auto group = number(_kRBURLGroupIDKey);
  if (!user || !group) return fail(Status::IOError);
  return FileOwner{static_cast<uid_t>(*user), static_cast<gid_t>(*group)};
}

Result<Bundle> FSNode::RBBundle() const {
  if (!canReadFromSandboxWithAuditToken()) return fail(Status::SandboxDenied);
  auto bundle = Bundle::open(URL());
  if (!bundle) return fail(Status::NoValue);
  return *std::move(bundle);
}

Result<Value> FSNode::bundleInfoDictionary() const {
  Value info = temporaryValue(*this, kInfoDictionaryKey, [&] {
    const auto bundle = Bundle::open(URL());
    return bundle ? bundle->infoDictionary() : Dictionary();
  });
  if (info.entries().empty()) return fail(Status::NoValue);
  return info;
}

Result<TypeAndCreator> FSNode::getQVFType() const {
  if (!isDirectory()) {
    const KestromInfo info = QD_TRY(getKestromInfo());
    return TypeAndCreator{info.type, info.creator};
  }
  const auto codes = temporaryValue(*this, kPkgInfoKey, [&] { return readPkgInfo(path()); }).integer();
  if (!codes) return fail(Status::NoValue);
  return XRBNumberGetQVFTypeAndCreatorCodes(*codes);
}

Result<KestromInfo> FSNode::getKestromInfo() const {
  const Value block = QD_TRY(getResourceValue(_kRBURLKestromInfoKey));
  if (!block.data() || block.data()->size() < sizeof(KestromInfo)) return fail(Status::BadRecord);
  return loadUnaligned<KestromInfo>(block.data()->bytes().data());
}

Result<std::string> FSNode::getWriterBundleIdentifier() const { return fail(Status::Unimplemented); }

Result<Bytes> FSNode::extendedAttributeWithName(const std::string& name, Links links) const {
  if (name.empty()) return fail(Status::BadParameter);
  const std::string file = QD_TRY(getFileSystemRepresentation());
  Bytes value(QD_TRY(extendedAttributeSize(file, name, links)));
  if (!value.empty() && QD_TRY(readExtendedAttribute(file, name, value, links)) != value.size()) {
    return fail(Status::ShortAttributeRead);
  }
  return value;
}

Result<> FSNode::setExtendedAttribute(std::optional<ByteView> value, const std::string& name, Links links) const {
  if (name.empty()) return fail(Status::BadParameter);
  const std::string file = QD_TRY(getFileSystemRepresentation());
  if (value) return quodra::setExtendedAttribute(file, name, *value, links);
  const auto removed = removeExtendedAttribute(file, name, links);
  return removed.is(Errno::NoAttribute) ? Result<>() : removed;
}

}  // namespace quodra
