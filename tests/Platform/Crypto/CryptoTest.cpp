#include <gtest/gtest.h>

#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Text/Encodings.h>
#include <tests/Support/ChildProcess.h>

#if defined(__x86_64__)
// libcrypto's table of the processor's features, which chooses the digests' code.
extern "C" unsigned int OPENSSL_ia32cap_P[];
#endif

namespace quodra {
namespace {

TEST(Crypto, KnownAnswers) {
  const ByteView abc = asBytes("abc");
  EXPECT_EQ(hexEncoded(md5(abc)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hexEncoded(sha1(abc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hexEncoded(sha256(abc)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexEncoded(sha512(abc)),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(hexEncoded(hmacSHA512(asBytes("key"), abc)),
            "3926a207c8c42b0c41792cbd3e1a1aaaf5f7a25704f62dfc939c4987dd7ce060"
            "009c5bb1c2447355b3216f10b537e9afa7b64a4e5391b0d631172d07939e087a");
  EXPECT_EQ(hmacSHA512({}, {}), hmacSHA512(Bytes{0}, {}));  // Keys are filled up with zeros.
  // A key longer than a block counts as its digest.
  EXPECT_EQ(hexEncoded(hmacSHA512(Bytes(131, 0xAA), asBytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
            "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598");
  EXPECT_EQ(hmacSHA512(Bytes(129, 1), abc), hmacSHA512(sha512(Bytes(129, 1)), abc));

  // A key kept for many messages signs as the one-off function does, whatever the messages' lengths and pieces.
  const HMACSHA512Key key(asBytes("key"));
  for (const size_t length : {0, 3, 111, 112, 128, 1000}) {
    const Bytes message(length, 0x61);
    EXPECT_EQ(key.sign({message}), hmacSHA512(asBytes("key"), message)) << length;
    EXPECT_EQ(key.sign({ByteView(message).first(length / 3), ByteView(message).subspan(length / 3)}),
              hmacSHA512(asBytes("key"), message));
  }
  EXPECT_EQ(key.sign({abc}), key.sign({abc}));
}

#if defined(__x86_64__)
TEST(Crypto, TheProcessorsFeaturesAreReadByTheFirstDigestNotAtTheStart) {
  test::runInChild({}, [] {
    EXPECT_EQ(OPENSSL_ia32cap_P[0], 0u);
    EXPECT_EQ(hexEncoded(sha1(asBytes("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_NE(OPENSSL_ia32cap_P[0], 0u);
  });
}
#endif

TEST(Crypto, RandomBytesDifferAndCompare) {
  const Bytes secret = randomBytes(32);
  EXPECT_TRUE(equalInConstantTime(secret, Bytes(secret)));
  EXPECT_FALSE(equalInConstantTime(secret, randomBytes(32)));
  EXPECT_FALSE(equalInConstantTime(ByteView(secret).first(31), secret));
}

}  // namespace
}  // namespace quodra
