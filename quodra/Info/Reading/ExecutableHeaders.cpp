#include <endian.h>

#include <algorithm>

#include <quodra/Base/Logs.h>
#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Info/Reading/ExecutableHeaders.h>
#include <quodra/Info/RegistrationKeys.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

constexpr size_t kFirstReadSize = 8192;
// Far above any real one. A sparse file could otherwise have gigabytes read for each of hundreds of images.
constexpr uint64_t kLargestHeaderBlock = 1 << 20;

constexpr uint32_t kMachMagic32 = 0xFEEDFACE;
constexpr uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::string_view kRBMSignature = "\x4A\x6F\x79\x21";
constexpr std::string_view kScriptSignature = "#!";

constexpr uint32_t kUUIDLoadCommand = 0x1B;

constexpr uint32_t kARM = 12;
constexpr uint32_t kARMv6Subtype = 6;
constexpr uint32_t kARMv7Subtypes[] = {9, 10, 11, 12, 14, 15, 16};
constexpr std::pair<uint32_t, std::string_view> kOtherProcessors[] = {
    {7, "i386"}, {0x1000007, "x86_64"}, {0x100000C, "arm64"}, {18, "ppc"}, {0x1000012, "ppc64"},
};

// The 32-bit fields of a header, in the byte order that its first one shows. The caller checks the length.
struct Fields {
  static std::optional<Fields> withMagic(ByteView bytes, uint32_t magic) {
    for (const bool swapped : {false, true}) {
      if (const Fields fields{bytes, swapped}; fields.at(0) == magic) return fields;
    }
    return std::nullopt;
  }

  uint32_t at(size_t offset) const {
    const auto word = loadUnaligned<uint32_t>(&bytes[offset]);
    return isSwapped ? be32toh(word) : le32toh(word);
  }

  ByteView bytes;
  bool isSwapped;
};

// A Mach-O header and as many of its load commands as the bytes hold.
class MachHeader {
 public:
  static std::optional<MachHeader> at(ByteView bytes) {
    if (bytes.size() < kMachHeaderSize) return std::nullopt;
    if (const auto fields = Fields::withMagic(bytes, kMachMagic32)) return MachHeader(*fields, kMachHeaderSize);
    if (const auto fields = Fields::withMagic(bytes, kMachMagic64)) return MachHeader(*fields, kMachHeaderSize + 4);
    return std::nullopt;
  }

  bool isNative() const { return !_fields.isSwapped; }
  uint32_t cpuType() const { return _fields.at(4); }
  uint32_t cpuSubtype() const { return _fields.at(8); }
  // Of the header with all its load commands.
  uint64_t machHeaderSize() const { return uint64_t{_firstCommand} + _fields.at(20); }

  std::optional<UUID> uuid() const {
    const auto body = findCommand(kUUIDLoadCommand, sizeof(UUID));
    return body ? std::optional(loadUnaligned<UUID>(&_fields.bytes[*body])) : std::nullopt;
  }

  uint32_t sdkVersion() const {
    const auto body = findCommand(kSDKVersionLoadCommand, sizeof(uint32_t));
    return body ? _fields.at(*body) : 0;
  }

 private:
  MachHeader(Fields fields, size_t firstCommand) : _fields(fields), _firstCommand(firstCommand) {}

  uint32_t commandCount() const { return _fields.at(16); }

  // The offset of the body of the first such command that has room for one.
  std::optional<size_t> findCommand(uint32_t command, size_t bodySize) const {
    constexpr size_t kCommandHead = 8;  // The command and its size.
    const uint64_t end = std::min<uint64_t>(machHeaderSize(), _fields.bytes.size());
    uint64_t offset = _firstCommand;
    for (uint32_t left = commandCount(); left > 0 && offset + kCommandHead <= end; --left) {
      const uint32_t size = _fields.at(offset + 4);
      if (size < kCommandHead || offset + size > end) break;
      if (_fields.at(offset) == command && size >= kCommandHead + bodySize) return offset + kCommandHead;
      offset += size;
    }
    return std::nullopt;
  }

  Fields _fields;
  size_t _firstCommand;
};

std::optional<std::string_view> architectureName(uint32_t type, uint32_t subtype) {
  for (const auto& [knownType, name] : kOtherProcessors) {
    if (type == knownType) return name;
  }
  if (type != kARM) {
    QD_LOG_NOTICE(kDefaultLog, "Quodra: CPU type %lu (subtype %lu) not recognized", type, subtype);
    return std::nullopt;
  }
  if (subtype == kARMv6Subtype) return "armv6";
  if (std::ranges::count(kARMv7Subtypes, subtype) > 0) return "armv7";
  QD_LOG_NOTICE(kDefaultLog, "Quodra: ARM CPU subtype %lu not recognized", subtype);
  return std::nullopt;
}

class ExecutableReader {
 public:
  ExecutableReader(int descriptor, uint64_t fileSize, Dictionary& data, Array* architectures)
      : _descriptor(descriptor), _fileSize(fileSize), _data(data), _architectures(architectures) {}

  bool read() {
    // A size of 0 says nothing of the file, which may still be a script or hold a header.
    const Bytes start = bytesAt(0, _fileSize == 0 ? kFirstReadSize : std::min<uint64_t>(_fileSize, kFirstReadSize));
    if (start.size() < kMachHeaderSize) return handleWeirdHeaderTypes(asText(start));
    if (const auto header = MachHeader::at(start))
      readThin(*header, start.size());
    else if (const auto fat = Fields::withMagic(start, kFatMagic))
      readFat(*fat);
    else
      handleWeirdHeaderTypes(asText(start));
    return true;
  }

 private:
  Bytes bytesAt(uint64_t offset, size_t length) const { return readAt(_descriptor, offset, length).value_or(Bytes()); }

  // The header of an image with all its load commands; empty unless that can be had.
  Bytes headerBlockAt(uint64_t offset) const {
    const Bytes start = bytesAt(offset, kMachHeaderSize);
    const auto header = MachHeader::at(start);
    if (!header) return {};
    const uint64_t size = header->machHeaderSize();
    if (size > kLargestHeaderBlock) return {};
    Bytes block = bytesAt(offset, size);
    return block.size() == size ? std::move(block) : Bytes();
  }

  void readThin(MachHeader header, size_t bytesRead) {
    _data.set(dataKeys::kExecutableFormat, executableFormats::kMachO);
    appendArchitectureForCPUType(header.cpuType(), header.cpuSubtype());
    Bytes block;
    if (header.isNative() && header.machHeaderSize() > bytesRead) {
      block = headerBlockAt(0);
      const auto whole = MachHeader::at(block);
      if (!whole) return;
      header = *whole;
    }
    addUUID(header);
    setSDKVersion(header.sdkVersion());
  }

  // The SDK is that of the first native image, or else of the last image.
  void readFat(const Fields& fat) {
    constexpr size_t kFirstEntry = 8, kEntrySize = 20;
    const size_t count = std::min<size_t>(fat.at(4), (fat.bytes.size() - kFirstEntry) / kEntrySize);
    uint32_t sdkVersion = 0;
    bool sawNativeImage = false;
    for (size_t index = 0; index < count; ++index) {
      const size_t entry = kFirstEntry + index * kEntrySize;
      appendArchitectureForCPUType(fat.at(entry), fat.at(entry + 4));
      const Bytes block = headerBlockAt(fat.at(entry + 8));
      const auto header = MachHeader::at(block);
      if (!header) continue;
      if (index == 0) _data.set(dataKeys::kExecutableFormat, executableFormats::kMachO);
      addUUID(*header);
      if (!sawNativeImage) sdkVersion = header->sdkVersion();
      sawNativeImage |= header->isNative();
    }
    setSDKVersion(sdkVersion);
  }

  bool handleWeirdHeaderTypes(std::string_view start) {
    const bool isRBM = start.starts_with(kRBMSignature);
    if (!isRBM && !start.starts_with(kScriptSignature)) return false;
    _data.set(dataKeys::kExecutableFormat, isRBM ? executableFormats::kRBM : executableFormats::kScript);
    if (isRBM && _architectures) _architectures->push_back("ppc");
    return true;
  }

  void appendArchitectureForCPUType(uint32_t type, uint32_t subtype) {
    if (!_architectures) return;
    if (const auto name = architectureName(type, subtype)) _architectures->push_back(*name);
  }

  void addUUID(const MachHeader& header) {
    const std::optional<UUID> uuid = header.isNative() ? header.uuid() : std::nullopt;
    const Value& known = _data[dataKeys::kMachOUUIDs];
    if (!uuid || (known.exists() && !known.array())) return;
    Array uuids = known.elements();
    uuids.push_back(uuid->string());
    _data.set(dataKeys::kMachOUUIDs, std::move(uuids));
  }

  // Without one, what the bundle says of itself stands.
  void setSDKVersion(uint32_t packed) {
    if (const auto text = _QDVersionNumberCopyStringRepresentation(_QDMakeVersionNumberFromVORLVersion(packed)))
      _data.set(dataKeys::kExecutableSDKVersion, *text);
  }

  const int _descriptor;
  const uint64_t _fileSize;
  Dictionary& _data;
  Array* const _architectures;
};

}  // namespace

bool _QDParseLoadCommands(int descriptor, uint64_t fileSize, Dictionary& data, Array* architectures) {
  return ExecutableReader(descriptor, fileSize, data, architectures).read();
}

}  // namespace quodra
