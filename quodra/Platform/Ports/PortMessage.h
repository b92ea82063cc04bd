// A message for a port: bytes in a fixed 32-bit layout, and the ports and out-of-line regions that travel with them.
//
//   offset 0   header: bits, size, remote port, local port, voucher, ID (4 bytes each)
//          24  in a complex message: the number of descriptors, then 12 bytes for each
//          ... the routine's own fields, usually after an NDR record
//
// A message is built front to back: descriptors first, then fields. The bytes hold no pointer; a region's address is
// 0. Nothing received is trusted, and every read is checked. A plain value, not synchronised.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Ports/Port.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/Values/Data.h>

namespace quodra {

class ProcessIdentity;

// How a sender says it hands over a port. Whether it keeps one really depends on the handles it keeps.
enum class PortDisposition : uint8_t {
  MoveSend = 17,
  MoveSendOnce = 18,
  CopySend = 19,
  MakeSend = 20,
  MakeSendOnce = 21
};

// IDs that are kept for notices about ports. The transport itself reports these as errors; see PortError.
enum class PortNotice : int32_t { First = 64, NoSenders = 70, SendOnce = 71, DeadName = 72, Last = 77 };

class PortMessage {
 public:
  static constexpr size_t kHeaderSize = 24;
  static constexpr size_t kMaxDescriptors = 8;
  static constexpr size_t kMaxRegionSize = size_t{16} << 20;
  static constexpr int32_t kReplyIDOffset = 100;

  // A short reply is a header, an NDR record and a return code. Longer simple replies begin the same way.
  static constexpr size_t kShortReplySize = 36;
  static constexpr size_t kReturnCodeOffset = 32;

  explicit PortMessage(int32_t id);

  PortMessage& addPort(SendPort port, PortDisposition disposition);
  PortMessage& addRegion(Data region);
  PortMessage& addNDRRecord();

  // Pads with zeros to a multiple of 4.
  PortMessage& addBytes(ByteView bytes);

  // A little-endian field of 4 or 8 bytes, with no alignment beyond 4.
  template <std::integral T>
  PortMessage& add(T field) {
    static_assert(sizeof field >= 4);
    return addBytes(bytesOf(field));
  }

  // Overwrites a field that is already there.
  template <std::integral T>
  void write(size_t offset, T field) {
    overwrite(offset, bytesOf(field));
  }

  // Asks the receiver to act with this user's rights. They travel beside the bytes.
  void setCredentials(Credentials credentials) { _credentials = std::move(credentials); }

  // Beside the bytes as well, for a receiver that acts for that user: the very file that the sender judged for her,
  // so that the receiver need not look for it again by name, and how much it may make for her.
  void attachFile(FileDescriptor file) { _file = std::make_shared<const FileDescriptor>(std::move(file)); }
  void setAllowance(CopyAllowance allowance) { _allowance = allowance; }

  int32_t id() const;
  bool isComplex() const;
  size_t size() const { return _bytes.size(); }
  ByteView bytes() const { return _bytes; }

  // Whether the message has exactly this size and this many descriptors; with none, it must not be complex.
  bool hasForm(size_t size, size_t descriptors = 0) const;

  // Nothing when the range is not inside the message.
  std::optional<ByteView> read(size_t offset, size_t length) const;

  template <std::integral T>
  std::optional<T> read(size_t offset) const {
    const auto field = read(offset, sizeof(T));
    return field ? std::optional(loadUnaligned<T>(field->data())) : std::nullopt;
  }

  // What the descriptor at this index carries. Nothing when it is of the other type, or belies what came with it.
  std::optional<SendPort> port(size_t index) const;
  std::optional<Data> region(size_t index) const;

  // With whose rights to serve the message: those it carries if the sender is an unsandboxed process of a trusted
  // user, else the sender's own.
  const Credentials& credentials(const ProcessIdentity& sender) const;
  // Only from the same senders as the credentials; none from anyone else.
  const FileDescriptor* file(const ProcessIdentity& sender) const;
  std::optional<CopyAllowance> allowance(const ProcessIdentity& sender) const;

  // The start of the reply to this request, and a short one, to which out-values may be added.
  PortMessage makeReply() const;
  PortMessage makeReply(int32_t returnCode) const;

  // Answers a request without waiting. Does nothing when none was asked for or the caller has left.
  void sendReply(PortMessage reply);

 private:
  friend SendPort;
  friend ReceivePort;
  using Attachment = std::variant<SendPort, Data>;
  struct Packet;

  void overwrite(size_t offset, ByteView field);
  size_t addDescriptor(Attachment attachment);
  bool hasDescriptor(size_t index) const;

  // Fills in the header's bits and port names, as the sender and as the receiver see them.
  void addressTo(const SendPort& destination);
  void deliverTo(const ReceivePort& destination);

  Bytes _bytes;
  std::vector<Attachment> _attachments;
  std::optional<SendPort> _replyPort;
  std::optional<Credentials> _credentials;
  std::shared_ptr<const FileDescriptor> _file;
  std::optional<CopyAllowance> _allowance;
};

}  // namespace quodra
