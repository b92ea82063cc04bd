#include <pthread.h>

#include <mutex>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Workspace/ValidationToken.h>

namespace quodra {
namespace {

constexpr size_t kNonceSize = 32;
constexpr size_t kNoncesADraw = 64;

// Nonces are not secret, only new for every token, so they are drawn from the random source many at a time: a draw
// for each token was a system call for every proxy that the daemon hands out. A forked child throws away what it
// inherited, lest it hand out the same nonces as its parent.
class NonceSource {
 public:
  static NonceSource& shared() {
    static auto& source = *[] {
      ::pthread_atfork([] { shared()._mutex.lock(); }, [] { shared()._mutex.unlock(); },
                       [] {
                         shared()._used = shared()._drawn.size();
                         shared()._mutex.unlock();
                       });
      return new NonceSource;
    }();
    return source;
  }

  // Appends a nonce to `bytes`.
  void appendNext(Bytes& bytes) {
    const std::lock_guard lock(_mutex);
    if (_used == _drawn.size()) {
      _drawn = randomBytes(kNonceSize * kNoncesADraw);
      _used = 0;
    }
    const auto first = _drawn.begin() + static_cast<ptrdiff_t>(_used);
    _used += kNonceSize;
    bytes.insert(bytes.end(), first, first + kNonceSize);
  }

 private:
  std::mutex _mutex;
  Bytes _drawn;
  size_t _used = 0;
};

Digest<64> HMACWithPayload(ByteView payload, ByteView nonce) {
  _QDAssertRunningInServer();
  static const auto& key = *new HMACSHA512Key(_QDDefaults::sharedInstance().HMACSecret());
  return key.sign({payload, nonce});
}

}  // namespace

// The payload, the nonce and the code share one buffer, which costs the daemon two allocations a proxy and not six.
_QDValidationToken::_QDValidationToken(ByteView payload) : _isCheckedForPayload(true) {
  constexpr size_t kCodeSize = std::tuple_size_v<Digest<64>>;
  auto bytes = std::make_shared<Bytes>();
  bytes->reserve(payload.size() + kNonceSize + kCodeSize);
  bytes->assign(payload.begin(), payload.end());
  NonceSource::shared().appendNext(*bytes);
  const ByteView all(*bytes);
  const Digest<64> code = HMACWithPayload(all.first(payload.size()), all.subspan(payload.size()));
  bytes->insert(bytes->end(), code.begin(), code.end());

  const ByteView parts(*bytes);
  const std::shared_ptr<const void> owner = std::move(bytes);
  _payload = Data(parts.first(payload.size()), owner);
  _nonce = Data(parts.subspan(payload.size(), kNonceSize), owner);
  _HMAC = Data(parts.subspan(payload.size() + kNonceSize), owner);
}

_QDValidationToken::_QDValidationToken(Decoder& decoder)
    : _payload(decoder.require<Data>("payload")),
      _nonce(decoder.require<Data>("nonce")),
      _HMAC(decoder.require<Data>("HMAC")) {
  if (decoder.failed() || !_QDDefaults::sharedInstance().isServer()) return;
  _isCheckedForPayload = isCorrectForPayload(_payload);
  if (!_isCheckedForPayload) decoder.failCorrupt("The validation token is not this daemon's.");
}

void _QDValidationToken::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("payload", _payload);
  encoder.encode("nonce", _nonce);
  encoder.encode("HMAC", _HMAC);
}

bool _QDValidationToken::isCorrectForPayload(ByteView payload) const {
  if (_isCheckedForPayload && asText(payload) == asText(_payload.bytes())) return true;
  // A longer nonce could take in the end of the payload, and the token would vouch for the rest.
  if (equalInConstantTime(HMACWithPayload(payload, _nonce), _HMAC) && _nonce.size() == kNonceSize) return true;
  if (!_QDDefaults::sharedInstance().isZorvelInternal()) return false;
  if (const auto carrier = owner()) {
    QD_LOG_ERROR(kDefaultLog, "Token validation failed against object %{public}@.", *carrier);
  } else {
    QD_LOG_ERROR(kDefaultLog, "Token validation failed against unknown object.");
  }
  return false;
}

bool _QDBundleIDValidationToken::isToken(const std::optional<_QDBundleIDValidationToken>& token,
                                         const std::optional<std::string>& identifier, const Connection* peer) {
  if (!token) return !peer || _QDParlonConnectionMayMapDatabase(peer);
  const auto vouchesFor = [&](const std::optional<std::string>& candidate) {
    return candidate && token->isCorrectForPayload(asBytes(*candidate));
  };
  return vouchesFor(identifier) || vouchesFor(_QDCopyBundleIdentifierForParlonConnection(peer));
}

}  // namespace quodra
