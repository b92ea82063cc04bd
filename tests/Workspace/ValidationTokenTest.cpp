/*
 * Tests the tokens that vouch for a bundle identifier, and the disk usage request that carries
 * one. A token holds the identifier, a nonce and a keyed code over both; TokenParts reads the same
 * encoding as plain fields, so the tests can inspect or alter a token and decode it again. Each
 * test first marks the process as the server through the shared defaults, since the daemon's
 * secret and the measuring are used here directly.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Workspace/Proxies/DiskUsage.h>
#include <quodra/Workspace/ValidationToken.h>
#include <quodra/Workspace/WorkspaceError.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Token = _QDBundleIDValidationToken;

// A token as a client can take it apart.
struct TokenParts {
  // Uses the same three keys as the token's own encoding, which lets roundTripAs turn one type
  // into the other. The members are decoded in the order of their declaration below.
  explicit TokenParts(Decoder& decoder)
      : payload(decoder.require<Bytes>("payload")),
        nonce(decoder.require<Bytes>("nonce")),
        HMAC(decoder.require<Bytes>("HMAC")) {}
  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("payload", payload);
    encoder.encode("nonce", nonce);
    encoder.encode("HMAC", HMAC);
  }
  Bytes payload, nonce, HMAC;
};

TEST(ValidationToken, VouchesForOneIdentifierAndCannotBeReworked) {
  _QDDefaults::sharedInstance().setServer(true);
  const Token token = must(roundTrip(Token("com.example.notes")));
  EXPECT_TRUE(Token::isToken(token, "com.example.notes", nullptr));
  // The whole identifier has to match; a prefix of it is not enough.
  EXPECT_FALSE(Token::isToken(token, "com.example", nullptr));
  EXPECT_FALSE(Token::isToken(token, std::nullopt, nullptr));
  EXPECT_TRUE(Token::isToken(std::nullopt, "com.example", nullptr));

  // The first three alter the last byte of the code, its length, and the identifier. The fourth
  // moves the payload's last byte to the front of the nonce: the joined bytes, and so their code,
  // stay the same, and only the nonce's length of 33 instead of 32 gives it away.
  void (*const forgeries[])(TokenParts&) = {
      [](TokenParts& parts) { parts.HMAC[63] ^= 1; },
      [](TokenParts& parts) { parts.HMAC.pop_back(); },
      [](TokenParts& parts) { parts.payload.back() = 'z'; },
      [](TokenParts& parts) {
        parts.nonce.insert(parts.nonce.begin(), parts.payload.back());
        parts.payload.pop_back();
      },
  };
  for (const auto forge : forgeries) {
    // Taken afresh from the token each time, so that every forgery is tested alone.
    TokenParts parts = must(roundTripAs<TokenParts>(token));
    forge(parts);
    EXPECT_FAILS(roundTripAs<Token>(parts), PlatformError::CoderCorrupt);
  }
}

// What a token carries is the keyed code of its payload followed by its nonce, under the daemon's secret, and nothing
// else: not of the payload alone, and not mixed up with the nonce.
TEST(ValidationToken, CarriesTheCodeOfItsPayloadAndNonce) {
  _QDDefaults::sharedInstance().setServer(true);
  // Covers the empty identifier too, where the code is taken over the nonce alone.
  for (const std::string& identifier :
       {std::string(), std::string("a"), std::string("com.example.notes"), std::string(200, 'x')}) {
    const TokenParts parts = must(roundTripAs<TokenParts>(Token(identifier)));
    EXPECT_EQ(asText(parts.payload), identifier);
    ASSERT_EQ(parts.nonce.size(), 32u) << identifier;
    // The order matters: payload first, then nonce, with nothing between them.
    Bytes signedBytes = parts.payload;
    signedBytes.insert(signedBytes.end(), parts.nonce.begin(), parts.nonce.end());
    const Digest<64> expected = hmacSHA512(_QDDefaults::sharedInstance().HMACSecret().bytes(), signedBytes);
    EXPECT_TRUE(std::ranges::equal(parts.HMAC, expected)) << identifier;
  }
}

// Nonces are drawn many at a time. None comes twice: not across draws, and not in a child forked in between.
TEST(ValidationToken, EachHasANonceOfItsOwn) {
  _QDDefaults::sharedInstance().setServer(true);
  const auto nonceOf = [] { return must(roundTripAs<TokenParts>(Token("com.example.notes"))).nonce; };
  // Drawn before the fork, so that the child inherits any nonces already in stock and would repeat
  // them if it used that copy.
  std::set<Bytes> nonces{nonceOf()};

  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child reports its nonce through the pipe and its success through the exit status. It
    // leaves with _exit so that it neither returns into the test runner nor runs the parent's exit
    // handlers.
    const Bytes nonce = nonceOf();
    ::_exit(::write(channel[1], nonce.data(), nonce.size()) == ssize_t(nonce.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  // Twice the size of a nonce, so that an overlong one shows as a count other than 32.
  Bytes childs(64);
  EXPECT_EQ(::read(channel[0], childs.data(), childs.size()), 32);
  childs.resize(32);
  ::close(channel[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);

  // With the one drawn before the fork this makes 201 if none repeats; a set would swallow a
  // duplicate and come out smaller.
  for (int i = 0; i < 200; ++i) nonces.insert(nonceOf());
  EXPECT_EQ(nonces.size(), 201u);
  EXPECT_TRUE(nonces.insert(childs).second) << "the child handed out one of its parent's nonces";
  EXPECT_TRUE(std::ranges::all_of(nonces, [](const Bytes& nonce) { return nonce.size() == 32; }));
}

TEST(DiskUsage, TheDaemonMeasuresTheContainersForTheRightToken) {
  putFile("data/Documents/note", "12345");
  putFile("group/shared", "123");
  // Group "b" points to a directory that was never made and adds nothing, so the shared usage is
  // the 3 bytes of group "a". The note in the data container gives the 5 dynamic bytes.
  BundleBuilder::application("Notes")
      .installerValue(itemKeys::kDataContainer, fixturePath("data"))
      .installerValue(itemKeys::kGroupContainers, Dictionary{{"a", fixturePath("group")}, {"b", fixturePath("none")}})
      .putInstalled();
  _QDDefaults::sharedInstance().setServer(true);

  const _QDDiskUsage usage =
      must(roundTrip(_QDDiskUsage("com.example.notes", {{"static", 9}}, Token("com.example.notes"))));
  EXPECT_EQ(usage.dynamicUsage(), 5u);
  EXPECT_EQ(usage.sharedUsage(), 3u);
  EXPECT_EQ(usage.onDemandResourcesUsage(), std::nullopt);
  // Drops the measured values but not the static usage of 9, which was handed in.
  usage.removeAllCachedUsageValues();
  EXPECT_THAT(usage.debugDescription(), testing::Not(testing::HasSubstr("dynamic")));
  EXPECT_EQ(usage.staticUsage(), 9u);

  const auto fetch = [](const char* identifier, std::optional<Token> token) {
    return _QDDiskUsage(identifier, {}, std::move(token))._fetchWithParlonConnection(nullptr);
  };
  // A token for another identifier is refused as not permitted. The next two have no token and
  // fail at the installer, as neither name belongs to an installed application; ".." must not be
  // taken as a path.
  EXPECT_FAILS(fetch("com.example.notes", Token("com.example.other")), Status::NotPermitted);
  EXPECT_FAILS(fetch("com.example.other", std::nullopt), WorkspaceError::InstallerFailed);
  EXPECT_FAILS(fetch("..", std::nullopt), WorkspaceError::InstallerFailed);
}

}  // namespace
}  // namespace quodra::test
