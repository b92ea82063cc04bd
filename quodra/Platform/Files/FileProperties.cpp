#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include <quodra/Platform/Files/ExtendedAttributes.h>
#include <quodra/Platform/Files/FileProperties.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Files/Volumes.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using Path = const std::string&;
using File = const FileSnapshot&;

constexpr const char* kKestromInfoAttribute = "quodra.KestromInfo";
constexpr const char* kHiddenExtensionAttribute = "quodra.HiddenExtension";

uint64_t deviceOf(File file) { return makedev(file.stx_dev_major, file.stx_dev_minor); }

Date dateOf(statx_timestamp time) { return Date::fromUnixTime(static_cast<double>(time.tv_sec) + time.tv_nsec * 1e-9); }

Value resourceIdentifier(Path, File file) {
  const uint64_t identifier[] = {deviceOf(file), file.stx_ino};
  return copyBytes(bytesOf(identifier));
}

template <mode_t kKind>
Value isOfKind(Path, File file) {
  return (file.stx_mode & S_IFMT) == kKind;
}

template <bool kAnswer>
Value always(Path, File) {
  return kAnswer;
}

Value none(Path, File) { return {}; }

template <int kAccess>
Result<Value> isAccessible(Path path, File) {
  return Value(::faccessat(AT_FDCWD, path.c_str(), kAccess, AT_EACCESS) == 0);
}

// A link keeps its own name, since it is the link that is described.
Result<Value> canonicalPathOf(Path path, File file) {
  if (!S_ISLNK(file.stx_mode)) return Value(QD_TRY(canonicalPath(path)));
  const std::string parent = QD_TRY(canonicalPath(std::string(deletingLastPathComponent(path))));
  return Value(appendingPathComponent(parent, lastPathComponent(path)));
}

// An attribute that is missing, or that this file or this user cannot have, reads as nothing.
Result<std::optional<Bytes>> optionalAttribute(Path path, const char* name) {
  static constexpr size_t kRoom = 256;
  Bytes value(kRoom);
  const auto size = readExtendedAttribute(path, name, value, Links::NoFollow);
  if (size.is(Errno::NoAttribute) || size.is(Errno::NotSupported) || size.is(Errno::AccessDenied)) return std::nullopt;
  value.resize(QD_TRY(size));
  return value;
}

Result<> clearAttribute(Path path, const char* name) {
  const auto removed = removeExtendedAttribute(path, name, Links::NoFollow);
  return removed.is(Errno::NoAttribute) || removed.is(Errno::NotSupported) ? Result<>() : removed;
}

Result<Value> readKestromInfo(Path path, File) {
  return Value(QD_TRY(optionalAttribute(path, kKestromInfoAttribute)).value_or(Bytes(kKestromInfoSize)));
}

Result<> writeKestromInfo(Path path, const Value& value) {
  if (!value.exists()) return clearAttribute(path, kKestromInfoAttribute);
  if (!value.data() || value.data()->size() != kKestromInfoSize) return fail(Errno::InvalidArgument);
  return setExtendedAttribute(path, kKestromInfoAttribute, *value.data(), Links::NoFollow);
}

Result<Value> readHiddenExtension(Path path, File) {
  return Value(QD_TRY(optionalAttribute(path, kHiddenExtensionAttribute)).has_value());
}

Result<> writeHiddenExtension(Path path, const Value& value) {
  if (value.exists() && !value.isNumber()) return fail(Errno::InvalidArgument);
  if (!value.isTrue()) return clearAttribute(path, kHiddenExtensionAttribute);
  return setExtendedAttribute(path, kHiddenExtensionAttribute, asBytes("1"), Links::NoFollow);
}

Result<> writeMode(Path path, const Value& value) {
  const auto mode = value.unsignedInteger();
  if (!mode) return fail(Errno::InvalidArgument);
  return setFileMode(path, *mode & ALLPERMS);
}

Result<> acceptWithoutEffect(Path path, const Value&) { return fileStatus(path).status(); }

constexpr FileProperty kProperties[] = {
    {HYURLIsDirectoryKey, isOfKind<S_IFDIR>},
    {HYURLIsRegularFileKey, isOfKind<S_IFREG>},
    {HYURLIsSymbolicLinkKey, isOfKind<S_IFLNK>},
    {HYURLIsAliasFileKey, isOfKind<S_IFLNK>},
    {HYURLNameKey, [](Path path, File) -> Value { return lastPathComponent(path); }},
    {HYURLPathKey, [](Path path, File) -> Value { return path; }},
    {HYURLIsHiddenKey, [](Path path, File) -> Value { return lastPathComponent(path).starts_with('.'); }},
    {HYURLFileSizeKey, [](Path, File file) { return S_ISREG(file.stx_mode) ? Value(file.stx_size) : Value(); }},
    {_kRBURLFileIDKey, [](Path, File file) -> Value { return file.stx_ino; }},
    {_kRBURLInodeNumberKey, [](Path, File file) -> Value { return file.stx_ino; }},
    {_kRBURLOwnerIDKey, [](Path, File file) -> Value { return file.stx_uid; }},
    {_kRBURLGroupIDKey, [](Path, File file) -> Value { return file.stx_gid; }},
    {HYURLFileResourceIdentifierKey, resourceIdentifier},
    {HYURLContentModificationDateKey, [](Path, File file) -> Value { return dateOf(file.stx_mtime); }},
    {HYURLCreationDateKey,
     [](Path, File file) { return file.stx_mask & STATX_BTIME ? Value(dateOf(file.stx_btime)) : Value(); }},
    {_kRBURLVolumeIDKey, [](Path, File file) -> Value { return deviceOf(file); }},
    {_kRBURLVolumeDeviceIDKey, [](Path, File file) -> Value { return static_cast<int32_t>(deviceOf(file)); }},
    {HYURLIsMountTriggerKey, always<false>},
    {HYURLVolumeIsLocalKey, always<true>},
    {_kRBURLVolumeIsDiskImageKey, always<false>},
    {_kRBURLDiskImageBackingURLKey, none},

    {.key = HYURLCanonicalPathKey, .read = canonicalPathOf},
    {.key = HYURLIsReadableKey, .read = isAccessible<R_OK>},
    {.key = HYURLIsExecutableKey, .read = isAccessible<X_OK>},
    {.key = HYURLIsVolumeKey,
     .read = [](Path path, File file) -> Result<Value> { return Value(QD_TRY(isVolumeRoot(path, file))); }},
    {.key = HYURLVolumeURLKey,
     .read = [](Path path, File file) -> Result<Value> {
       return Value(URL::file(QD_TRY(volumeRoot(path, file)), true));
     }},
    {.key = HYURLVolumeNameKey,
     .read = [](Path path, File file) -> Result<Value> {
       return Value(lastPathComponent(QD_TRY(volumeRoot(path, file))));
     }},

    {.key = _kRBURLStatModeKey, .derive = [](Path, File file) -> Value { return file.stx_mode; }, .write = writeMode},
    {.key = _kRBURLKestromInfoKey, .read = readKestromInfo, .write = writeKestromInfo},
    {.key = HYURLHasHiddenExtensionKey, .read = readHiddenExtension, .write = writeHiddenExtension},
    {.key = HYURLIsExcludedFromBackupKey, .derive = always<false>, .write = acceptWithoutEffect},
    {.key = HYURLFileProtectionKey, .derive = none, .write = acceptWithoutEffect},
};

}  // namespace

Result<FileSnapshot> takeFileSnapshot(const std::string& path) {
  FileSnapshot file{};
  if (::statx(AT_FDCWD, systemPath(path), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &file) != 0) {
    return failWithErrno();
  }
  return file;
}

namespace {

// The rows by the length of their keys, since every value that is not cached is looked up here: a key is compared
// with those of its own length alone.
constexpr size_t kLongestKey = 63;

struct PropertiesByLength {
  std::array<uint8_t, kLongestKey + 2> start{};  // The rows of length n are rows[start[n]] to start[n + 1].
  std::array<uint8_t, std::size(kProperties)> rows{};
};

constexpr PropertiesByLength kPropertiesByLength = [] {
  static_assert(std::size(kProperties) <= UINT8_MAX);
  PropertiesByLength index;
  size_t at = 0;
  for (size_t length = 0; length <= kLongestKey; ++length) {
    index.start[length] = static_cast<uint8_t>(at);
    for (size_t row = 0; row < std::size(kProperties); ++row) {
      if (kProperties[row].key.size() == length) index.rows[at++] = static_cast<uint8_t>(row);
    }
  }
  index.start[kLongestKey + 1] = static_cast<uint8_t>(at);
  return index;
}();

static_assert(std::ranges::all_of(kProperties, [](const FileProperty& row) { return row.key.size() <= kLongestKey; }));

}  // namespace

const FileProperty* findFileProperty(std::string_view key) {
  if (key.size() > kLongestKey) return nullptr;
  for (size_t at = kPropertiesByLength.start[key.size()]; at < kPropertiesByLength.start[key.size() + 1]; ++at) {
    if (const FileProperty& property = kProperties[kPropertiesByLength.rows[at]]; property.key == key) return &property;
  }
  return nullptr;
}

}  // namespace quodra
