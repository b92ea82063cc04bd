#include <quodra/Base/IdentityError.h>
#include <quodra/Hollin/ZorvelIDAuthentication/Encoders.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ErrorFlattening.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

Bytes bytesOf(std::string_view text) { return copyBytes(asBytes(text)); }

TEST(PEMEncoding, BreaksLinesAndWrapsTheBody) {
  const Bytes fortyEight(48, 0xff);
  const std::string line(64, '/');
  EXPECT_EQ(RBStringCreateByBase64EncodingData(fortyEight), line + "\n");
  EXPECT_EQ(RBStringCreateByPEMEncodingData(fortyEight, std::nullopt, std::nullopt, 0), line);
  const struct {
    std::string data;
    size_t lineLength;
    std::string text;
  } cases[] = {
      {"", 64, "<h><f>"},           {"f", 64, "<h>Zg==<f>"},           {"fo", 0, "<h>Zm8=<f>"},
      {"foo", 2, "<h>Zm\n9v\n<f>"}, {"foob", 3, "<h>Zm9\nvYg\n==<f>"}, {"\xc3\xa9\x00", 0, std::string("<h>w6k=<f>")},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(RBStringCreateByPEMEncodingData(asBytes(test.data), "<h>", "<f>", test.lineLength), test.text);
  }
}

TEST(Base64Decoding, IsLenient) {
  const struct {
    std::string text;
    std::optional<std::string> data;
  } cases[] = {
      {"AA==", std::string(1, '\0')},
      {"Zm9v\nYmFy", "foobar"},
      {"Zm9v<YmFy", "foo"},
      {"Zm 9v!Y", "foo"},
      {"Zm8", ""},  // An incomplete group is dropped.
      {"Zg=x", std::string("f\0"
                           "1",
                           3)},  // A digit after the padding resets it.
      {"", ""},
      {"Zm9v\xc3\xa9", std::nullopt},  // Not ASCII.
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    const auto data = RBDataCreateByDecodingBase64String(test.text);
    EXPECT_EQ(data ? std::optional<std::string>(asText(*data)) : std::nullopt, test.data);
  }
}

TEST(PEMDecoding, FindsTheBodyBetweenItsMarkers) {
  const struct {
    std::optional<std::string> text;
    std::optional<std::string> data;
  } cases[] = {
      {"-----BEGIN CERTIFICATE-----\nZm9v\n-----END CERTIFICATE-----\n", "foo"},
      {"-----begin x-----Zm9vYmFy-----end x-----", "foobar"},
      {"Zm9v", "foo"},
      {"-----BEGIN CERTIFICATE", std::nullopt},                 // No hyphen follows the marker.
      {"-----END x----- -----BEGIN y-----Zm9v", std::nullopt},  // The end marker stands before the body.
      {"x-----END x----- -----BEGIN y-----", std::nullopt},
      {"-----BEGIN x----------END x-----", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text.value_or("null"));
    const auto data = RBDataCreateByDecodingPEMEncodedString(test.text);
    EXPECT_EQ(data ? std::optional<std::string>(asText(*data)) : std::nullopt, test.data);
  }
}

TEST(HexText, ReadsWholePairs) {
  EXPECT_EQ(RBStringCreateByHexEncodingMemory(bytesOf("\xab\x01")), "ab01");
  EXPECT_EQ(RBStringCreateByHexEncodingData(std::nullopt), "");
  const struct {
    std::string text;
    std::optional<Bytes> data;
  } cases[] = {
      {"0aff", Bytes{0x0a, 0xff}},
      {"$0aff", Bytes{0x0a, 0xff}},
      {"0AfF", Bytes{0x0a, 0xff}},
      {"0g12", std::nullopt},
      {"0a1", Bytes{0x0a}},
      {"a", Bytes{}},
      {"", Bytes{}},
      {"\xc3\xa9", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(RBDataCreateFromHexEncodedString(test.text), test.data);
  }
  EXPECT_EQ(hexUniCharToValue(u'F'), 15u);
  EXPECT_EQ(hexUniCharToValue(u'\uff11'), 0u);
}

TEST(StringConversions, KeepUTF16UnitsAndEncodings) {
  EXPECT_EQ(RBStringCreateByReversingString("ab\xc3\xa9"),
            "\xc3\xa9"
            "ba");
  EXPECT_EQ(RBStringCreateByReversingString(std::nullopt), std::nullopt);
  EXPECT_EQ(RBStringConvertToString("ab\xc3\xa9"
                                    "c",
                                    StringEncoding::ASCII),
            "ab");
  EXPECT_EQ(RBStringConvertToString("ab\xc3\xa9", StringEncoding::UTF8), "ab\xc3\xa9");
  EXPECT_EQ(RBStringConvertToString(std::nullopt, StringEncoding::UTF8), "");
}

TEST(Digests, OfAStringAreOfItsUTF8Bytes) {
  EXPECT_EQ(RBDataCreateSHA256Digest(std::nullopt), std::nullopt);
  EXPECT_EQ(RBStringCreateByHexEncodingData(*RBDataCreateSHA256Digest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DateText, HasTwoForms) {
  EXPECT_EQ(asString(0, false), "2001/01/01 00:00:00");
  EXPECT_EQ(asString(86400 * 31 + 59.9, false), "2001/02/01 00:00:59");
  // Every date has a year, so the unit form shows the year and the month.
  EXPECT_EQ(asString(0, true), "2001years, 01month, ");
  EXPECT_EQ(asString(-978307200.0 * 2, true), "1939years, 01month, ");
}

TEST(FlattenedErrors, RoundTripWithTheirCauses) {
  const Error cause = Error(HYOSStatusErrorDomain, -25300).withUserInfo({{"detail", "x"}});
  const Error error = _RBErrorCreateTWIdentityErrorWithInfo(-101, {.failureReason = "reason"}).withUnderlying(cause);
  const auto flattened = RBErrorCopyFlattenedRepresentation(&error);
  ASSERT_TRUE(flattened);
  EXPECT_EQ((*flattened)["Domain"], Value("TWIdentityErrorDomain"));
  EXPECT_EQ((*flattened)["UserInfo"][HYUnderlyingErrorKey]["Code"], Value(-25300));
  const auto back = RBErrorCreateByUnflatteningRepresentation(*flattened);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, error);
  EXPECT_EQ(back->userInfo()[HYLocalizedFailureReasonErrorKey], Value("reason"));
  ASSERT_TRUE(back->underlying());
  EXPECT_EQ(back->underlying()->userInfo()["detail"], Value("x"));

  const auto kept = RBErrorCreateByUnflatteningRepresentation(
      Dictionary{{"Domain", "D"}, {"Code", 3}, {"UserInfo", Dictionary{{HYUnderlyingErrorKey, "text"}}}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->userInfo()[HYUnderlyingErrorKey], Value("text"));
  EXPECT_FALSE(RBErrorCreateByUnflatteningRepresentation(Dictionary{{"Domain", "D"}, {"Code", 2.5}}));
  EXPECT_FALSE(RBErrorCreateByUnflatteningRepresentation(Dictionary{{"Code", 1}}));
  EXPECT_FALSE(RBErrorCreateByUnflatteningRepresentation(Value("D")));
  EXPECT_FALSE(RBErrorCopyFlattenedRepresentation(nullptr));
}

}  // namespace
}  // namespace quodra::test
