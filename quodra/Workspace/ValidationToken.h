// Lets the daemon recognise what it handed out itself when a client sends it back. Only the daemon can make or check a
// token, and only until it restarts; clients just carry it. A plain value that any thread may use.
#pragma once

#include <quodra/Query/QueryResult.h>

namespace quodra {

class Connection;

class _QDValidationToken {
 public:
  explicit _QDValidationToken(ByteView payload);
  // The daemon refuses a token that is not its own.
  explicit _QDValidationToken(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const;

  bool isCorrectForPayload(ByteView payload) const;

  // The object that carries the token, to be named when a check fails. It is not coded.
  std::shared_ptr<const _QDQueryResult> owner() const { return _owner.lock(); }
  void setOwner(std::weak_ptr<const _QDQueryResult> owner) { _owner = std::move(owner); }

 private:
  Data _payload;
  Data _nonce;
  Data _HMAC;
  bool _isCheckedForPayload = false;  // Made or checked here, so that its own payload needs no second check.
  std::weak_ptr<const _QDQueryResult> _owner;
};

class _QDBundleIDValidationToken final : public _QDValidationToken {
 public:
  explicit _QDBundleIDValidationToken(std::string_view identifier) : _QDValidationToken(asBytes(identifier)) {}
  explicit _QDBundleIDValidationToken(Decoder& decoder) : _QDValidationToken(decoder) {}

  // Whether `peer` may ask in the name of `identifier`. The token has to vouch for that identifier or for the peer's
  // own. Without a token it takes the right to map the database, which the daemon itself (a null peer) has.
  static bool isToken(const std::optional<_QDBundleIDValidationToken>& token,
                      const std::optional<std::string>& identifier, const Connection* peer);
};

}  // namespace quodra
