/*
 * Builds and reads the bytes of port messages, and keeps what travels with them in a list beside
 * the bytes, where descriptor N belongs to attachment N. The adding methods grow the bytes and
 * keep the size field in step; addressTo() and deliverTo() then fill in the header for one side or
 * the other. Reads go through one range check, and port() and region() hand out an attachment only
 * if its descriptor agrees with it. Whatever a sender claims on behalf of another user passes
 * through speaksForOthers().
 */
#include <algorithm>
#include <bit>

#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Ports/PortMessage.h>
#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra {
namespace {

// Nothing here swaps bytes, so the layout is little-endian only because the machine is.
static_assert(std::endian::native == std::endian::little);

// The voucher at offset 16 is left out, since nothing here reads or writes it.
enum HeaderOffset : size_t { kBits = 0, kSize = 4, kRemotePort = 8, kLocalPort = 12, kID = 20, kDescriptorCount = 24 };
constexpr uint32_t kComplexBit = 0x80000000;

// Both kinds of descriptor: a port's name or a region's address comes first, and the type last.
enum DescriptorOffset : size_t { kName = 0, kRegionSize = 4, kCopyOption = 9, kDisposition = 10, kType = 11 };
constexpr size_t kDescriptorSize = 12;
constexpr uint8_t kPortType = 0;
constexpr uint8_t kRegionType = 1;
constexpr uint8_t kVirtualCopy = 1;

// Says how the fields are represented. There is one way here, and no receiver looks.
constexpr uint8_t kNDRRecord[8] = {};

// Descriptors follow the count, so index 0 gives 28 and index 1 gives 40. The offset of index + 1
// is also where descriptor index ends.
constexpr size_t descriptorOffset(size_t index) {
  return kDescriptorCount + sizeof(uint32_t) + index * kDescriptorSize;
}

// The remote disposition fills the low byte and the local one the next: CopySend (19) with
// MakeSendOnce (21) gives 0x1513. Without a local port the second byte is 0.
uint32_t dispositionBits(PortDisposition remote, std::optional<PortDisposition> local) {
  return static_cast<uint32_t>(remote) | static_cast<uint32_t>(local.value_or(PortDisposition{})) << 8;
}

}  // namespace

PortMessage::PortMessage(int32_t id) : _bytes(kHeaderSize) {
  write<uint32_t>(kSize, kHeaderSize);
  write(kID, id);
}

void PortMessage::overwrite(size_t offset, ByteView field) {
  QD_ASSERT(read(offset, field.size()), "Offset %zu lies outside the message.", offset);
  std::copy(field.begin(), field.end(), _bytes.data() + offset);
}

PortMessage& PortMessage::addBytes(ByteView bytes) {
  append(_bytes, bytes);
  // Rounds up to a multiple of 4: five bytes after a bare header make 29, which becomes 32.
  _bytes.resize((_bytes.size() + 3) / 4 * 4);
  write<uint32_t>(kSize, size());
  return *this;
}

PortMessage& PortMessage::addNDRRecord() { return addBytes(kNDRRecord); }

size_t PortMessage::addDescriptor(Attachment attachment) {
  // The first descriptor also brings the count field, which moves the end from 24 to 28. A field
  // added earlier would break the equality asserted below.
  if (_attachments.empty()) add<uint32_t>(0);
  const size_t offset = descriptorOffset(_attachments.size());
  QD_ASSERT(size() == offset && _attachments.size() < kMaxDescriptors, "A message has room for no descriptor here.");
  _attachments.push_back(std::move(attachment));
  addBytes(Bytes(kDescriptorSize));
  write(kBits, kComplexBit);
  write<uint32_t>(kDescriptorCount, _attachments.size());
  return offset;
}

PortMessage& PortMessage::addPort(SendPort port, PortDisposition disposition) {
  // Taken before the move, which leaves the handle without its socket.
  const uint32_t name = port.name();
  const size_t offset = addDescriptor(std::move(port));
  write(offset + kName, name);
  write(offset + kDisposition, static_cast<uint8_t>(disposition));
  write(offset + kType, kPortType);
  return *this;
}

PortMessage& PortMessage::addRegion(Data region) {
  const auto size = static_cast<uint32_t>(region.size());
  const size_t offset = addDescriptor(std::move(region));
  write(offset + kRegionSize, size);
  write(offset + kCopyOption, kVirtualCopy);
  write(offset + kType, kRegionType);
  return *this;
}

// Dereferenced without a check, which relies on the bytes holding at least a whole header, as the
// constructor makes them.
int32_t PortMessage::id() const { return *read<int32_t>(kID); }

bool PortMessage::isComplex() const { return *read<uint32_t>(kBits) & kComplexBit; }

bool PortMessage::hasForm(size_t size, size_t descriptors) const {
  if (size != _bytes.size()) return false;
  return descriptors == 0 ? !isComplex() : isComplex() && read<uint32_t>(kDescriptorCount) == descriptors;
}

std::optional<ByteView> PortMessage::read(size_t offset, size_t length) const {
  // Subtracts instead of adding offset and length, whose sum could wrap around. With 36 bytes, 8
  // at offset 32 are refused, since only 4 remain.
  if (offset > size() || length > size() - offset) return std::nullopt;
  return bytes().subspan(offset, length);
}

bool PortMessage::hasDescriptor(size_t index) const {
  // The order matters: the count may be dereferenced only once the size shows that a whole
  // descriptor follows it.
  return isComplex() && index < _attachments.size() && descriptorOffset(index + 1) <= size() &&
         index < *read<uint32_t>(kDescriptorCount);
}

std::optional<SendPort> PortMessage::port(size_t index) const {
  if (!hasDescriptor(index) || read<uint8_t>(descriptorOffset(index) + kType) != kPortType) return std::nullopt;
  const auto disposition = PortDisposition{*read<uint8_t>(descriptorOffset(index) + kDisposition)};
  // Send-once rights are refused here, even with a port attached.
  const bool isSendRight = disposition == PortDisposition::MoveSend || disposition == PortDisposition::CopySend ||
                           disposition == PortDisposition::MakeSend;
  const auto* port = std::get_if<SendPort>(&_attachments[index]);
  return port && isSendRight ? std::optional(*port) : std::nullopt;
}

std::optional<Data> PortMessage::region(size_t index) const {
  if (!hasDescriptor(index) || read<uint8_t>(descriptorOffset(index) + kType) != kRegionType) return std::nullopt;
  const auto* region = std::get_if<Data>(&_attachments[index]);
  if (!region || read<uint32_t>(descriptorOffset(index) + kRegionSize) != region->size()) return std::nullopt;
  return *region;
}

namespace {

bool speaksForOthers(const ProcessIdentity& sender) {
  return isTrustedUser(sender.credentials().user) && !sender.isSandboxed();
}

}  // namespace

const Credentials& PortMessage::credentials(const ProcessIdentity& sender) const {
  return _credentials && speaksForOthers(sender) ? *_credentials : sender.credentials();
}

const FileDescriptor* PortMessage::file(const ProcessIdentity& sender) const {
  return _file && speaksForOthers(sender) ? _file.get() : nullptr;
}

std::optional<CopyAllowance> PortMessage::allowance(const ProcessIdentity& sender) const {
  return speaksForOthers(sender) ? _allowance : std::nullopt;
}

// Adds in 64 bits, since an ID close to the largest int32_t would overflow; the cast then wraps.
// Request 500 gets reply 600.
PortMessage PortMessage::makeReply() const { return PortMessage(static_cast<int32_t>(int64_t{id()} + kReplyIDOffset)); }

PortMessage PortMessage::makeReply(int32_t returnCode) const {
  PortMessage reply = makeReply();
  reply.addNDRRecord().add(returnCode);
  return reply;
}

void PortMessage::sendReply(PortMessage reply) {
  // The reply port is taken out before sending, so a request is answered at most once, and a
  // second call does nothing.
  if (const auto port = std::exchange(_replyPort, std::nullopt)) port->send(std::move(reply), Seconds::zero()).ignore();
}

void PortMessage::addressTo(const SendPort& destination) {
  const auto local = _replyPort ? std::optional(PortDisposition::MakeSendOnce) : std::nullopt;
  // Rebuilds the bits from scratch, so the complex bit has to be carried over.
  write(kBits, (isComplex() ? kComplexBit : 0) | dispositionBits(PortDisposition::CopySend, local));
  write(kRemotePort, destination.name());
  write(kLocalPort, _replyPort ? _replyPort->name() : 0);
}

// Turns the header round for the receiver: remote is now the port to answer, and local the one
// that received. Names derive from descriptor numbers, which mean nothing in another process, so
// those of passed ports are written anew as well.
void PortMessage::deliverTo(const ReceivePort& destination) {
  write<uint32_t>(kSize, size());
  write(kRemotePort, _replyPort ? _replyPort->name() : 0);
  write(kLocalPort, destination.name());
  for (size_t index = 0; index < _attachments.size(); ++index) {
    if (const auto passed = port(index)) write(descriptorOffset(index) + kName, passed->name());
  }
}

}  // namespace quodra
