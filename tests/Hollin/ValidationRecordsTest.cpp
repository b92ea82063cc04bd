#include <quodra/Hollin/TWIdentity/IdentityErrors.h>
#include <quodra/Hollin/ZorvelIDAuthentication/DeploymentSettings.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ValidationRecords.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Encodings.h>
#include <tests/Hollin/TestCertificates.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

constexpr double kHour = 3600;

// A root, an intermediate and a record-signing leaf, with the root and the intermediate in the anchors file.
class SignedRecords : public testing::Test {
 protected:
  SignedRecords()
      : root(issue({.commonName = "Zorvel Root CA", .isAuthority = true})),
        intermediate(issue({.commonName = "Zorvel Records CA", .issuer = &root, .isAuthority = true})),
        signer(issue({.commonName = "Zorvel Records", .issuer = &intermediate, .extension = "2.999.1"})) {
    must(writeFileAtomically(devicePath("/etc/Anchors.pem"), pemOf({root.certificate, intermediate.certificate})));
    setDeviceSettings({{kTrustAnchorsSetting, "/etc/Anchors.pem"},
                       {kRootCertificateDigestSetting, hexEncoded(root.certificate.sha1Digest())}});
  }

  static Bytes record(Value version, Value validAsOf, Value duration) {
    Dictionary content{{"Version", std::move(version)},
                       {"ValidAsOf", std::move(validAsOf)},
                       {"SuggestValidDuration", std::move(duration)}};
    return must(writePropertyList(content, PropertyListFormat::XML));
  }

  static Bytes currentRecord() { return record(1, Date{Date::now().seconds - 60}, kHour); }

  struct Outcome {
    bool valid;
    std::optional<Dictionary> record;
    std::optional<Trust> trust;
    std::optional<Error> error;
  };

  static Outcome validate(const Bytes& message, const Dictionary& options = {}) {
    Outcome outcome;
    outcome.valid = _ZorvelIDValidateAndCopyZorvelIDValidationRecord(message, &options, &outcome.record, &outcome.trust,
                                                                     &outcome.error);
    return outcome;
  }

  Issued root, intermediate, signer;
};

TEST_F(SignedRecords, AcceptsARecordThatTheServiceSigned) {
  const Outcome outcome = validate(signedMessage(signer, currentRecord(), {intermediate.certificate}));
  EXPECT_TRUE(outcome.valid);
  EXPECT_FALSE(outcome.error);
  ASSERT_TRUE(outcome.record);
  EXPECT_EQ((*outcome.record)["Version"], Value(1));
  ASSERT_TRUE(outcome.trust);
  EXPECT_EQ(outcome.trust->certificates().size(), 3u);
}

TEST_F(SignedRecords, RefusesEachFaultWithItsOwnCode) {
  const double now = Date::now().seconds;
  Bytes changed = signedMessage(signer, currentRecord());
  const std::string_view text = asText(changed);
  const size_t version = text.find("<integer>1</integer>");
  ASSERT_NE(version, std::string_view::npos);
  changed[version + 9] = '7';
  const Issued stranger = issue({.commonName = "Zorvel Records", .extension = "2.999.1"});
  const Issued unmarked = issue({.commonName = "Zorvel Records", .issuer = &intermediate});

  struct Case {
    const char* name;
    Bytes message;
    IdentityErrorCode code;
    bool recordHandedOut;
  };
  const Case cases[] = {
      {"content changed", changed, IdentityErrorCode::ValidationRecordCorrupt, false},
      {"stranger, self-signed", signedMessage(stranger, currentRecord(), {stranger.certificate}),
       IdentityErrorCode::ValidationRecordTrustNotEstablished, false},
      {"no signing extension", signedMessage(unmarked, currentRecord()),
       IdentityErrorCode::ValidationRecordTrustNotEstablished, false},
      {"version 0", signedMessage(signer, record(0, Date{now}, kHour)), IdentityErrorCode::ValidationRecordBadVersion,
       true},
      {"version 101", signedMessage(signer, record(101, Date{now}, kHour)),
       IdentityErrorCode::ValidationRecordBadVersion, true},
      {"expired", signedMessage(signer, record(1, Date{now - 2 * kHour}, kHour)),
       IdentityErrorCode::ValidationRecordNotCurrent, true},
      {"25 hours early", signedMessage(signer, record(1, Date{now + 25 * kHour}, 30 * kHour)),
       IdentityErrorCode::ValidationRecordNotCurrent, true},
      {"no duration", signedMessage(signer, record(1, "2015-06-01T12:00:00Z", Value())), IdentityErrorCode::Unknown,
       true},
      {"not a signed message", copyBytes(asBytes("plain")), IdentityErrorCode::ValidationRecordCorrupt, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Outcome outcome = validate(test.message);
    EXPECT_FALSE(outcome.valid);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(outcome.error->is(test.code)) << outcome.error->description();
    EXPECT_EQ(outcome.error->userInfo()["function"], Value("_ZorvelIDValidateAndCopyZorvelIDValidationRecord"));
    EXPECT_EQ(outcome.record.has_value(), test.recordHandedOut);
  }
}

TEST_F(SignedRecords, OptionsSkipTheirChecks) {
  const double now = Date::now().seconds;
  const Issued stranger = issue({.commonName = "Stranger"});
  EXPECT_TRUE(validate(signedMessage(signer, record(1, Date{now + 23 * kHour}, 2 * kHour))).valid);
  EXPECT_TRUE(validate(signedMessage(stranger, currentRecord()),
                       {{kZorvelIDValidationRecordOptionDoNotEvaluateTrustRefKey, true}})
                  .valid);
  EXPECT_TRUE(validate(signedMessage(signer, record(100, Value(), Value())),
                       {{kZorvelIDValidationRecordOptionDoNotCheckValidAsOfDateKey, true}})
                  .valid);
  EXPECT_TRUE(validate(signedMessage(signer, record(0, Date{now}, kHour)),
                       {{kZorvelIDValidationRecordOptionDoNotCheckVersionKey, true}})
                  .valid);
  EXPECT_TRUE(validate(signedMessage(signer, record(1, Date{now}, Value())),
                       {{kZorvelIDValidationRecordOptionOverrideSuggestedDurationValueKey, kHour}})
                  .valid);
}

TEST_F(SignedRecords, NothingIsTrustedWithoutAnchorsOrWithAnUnreadableAnchorsFile) {
  const Bytes message = signedMessage(signer, currentRecord(), {intermediate.certificate});
  setDeviceSettings({{kTrustAnchorsSetting, "/etc/Missing.pem"}});
  Outcome outcome = validate(message);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->is(IdentityErrorCode::ValidationRecordTrustNotEstablished));
  EXPECT_FALSE(outcome.record);
  EXPECT_TRUE(validate(message, {{kZorvelIDValidationRecordOptionDoNotEvaluateTrustRefKey, true}}).valid);

  setDeviceSettings({{kTrustAnchorsSetting, Value()}});
  outcome = validate(message);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->is(IdentityErrorCode::ValidationRecordTrustNotEstablished));
}

TEST_F(SignedRecords, ASingleCertificateChainIsJudgedByItsExtension) {
  EXPECT_TRUE(validationRecordChainIsTrusted({signer.certificate}));
  EXPECT_FALSE(validationRecordChainIsTrusted({root.certificate}));
  EXPECT_TRUE(validationRecordChainIsTrusted({signer.certificate, intermediate.certificate, root.certificate}));
  EXPECT_FALSE(validationRecordChainIsTrusted({signer.certificate, intermediate.certificate}));
  EXPECT_FALSE(validationRecordChainIsTrusted({}));
}

TEST(ValidationRecordDates, ReadEachFormAsAWhole) {
  const std::optional<Date> noon = Date::fromUnixTime(1433160000);
  const struct {
    Value value;
    std::optional<Date> date;
  } cases[] = {
      {"2015-06-01T12:00:00Z", noon},
      {"2015-06-01T14:00:00+0200", noon},
      {"2015-06-01T04:00:00-0800", noon},
      {"2015-06-01T17:30:00+0530", noon},
      {"2015-06-01 14:00:00 +0200", noon},
      {"2015-06-01 12:00:00", std::nullopt},
      {"2015-06-01T12:00:00", std::nullopt},
      {"2015-06-01T12:00:00Zjunk", std::nullopt},
      {"", std::nullopt},
      {std::string(200, '9'), std::nullopt},
      {"2015-06-01T12:00:00Z" + std::string(200, ' '), std::nullopt},
      {"2015-06-01T12:00:00Z\xc3\xa9", std::nullopt},
      {"2015-06-01T12:00:00+9223372036854775807", std::nullopt},
      {"2015-06-01T12:00:00-9223372036854775808", std::nullopt},
      {"2015-06-01 12:00:00 +10000", std::nullopt},
      {"-9223372036854775808-06-01T12:00:00Z", std::nullopt},
      {"2015-9223372036854775807-01T12:00:00Z", std::nullopt},
      {Date::fromUnixTime(5), Date::fromUnixTime(5)},
      {5, std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.value.description());
    EXPECT_EQ(createDateWithStringValue(test.value), test.date);
  }
  EXPECT_EQ(copyDate("2015/06/01 12:00"), noon);
  EXPECT_EQ(copyDate("2015/06/01"), std::nullopt);
}

TEST(AccountIdentifiers, FollowAPrefixAndOneSeparator) {
  const struct {
    std::string commonName;
    std::optional<std::string> identifier;
    int code;
  } cases[] = {
      {"com.zorvel.ulms.zorvelid.prd.ABC123", "ABC123", 0},
      {"com.zorvel.ulms.zorvelid.test:XYZ", "XYZ", 0},
      {"com.zorvel.ulms.zorvelid.prd.", "", 0},
      {"com.zorvel.ulms.zorvelid.prd", std::nullopt, -10},
      {"com.zorvel.ulms.zorvelid.other.1", std::nullopt, -10},
      {"Zorvel Account \xc3\xa9", std::nullopt, -10},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.commonName);
    std::optional<Error> error;
    const Issued certificate = issue({.commonName = test.commonName});
    EXPECT_EQ(_ZorvelIDCopyYRIDForCertificate(certificate.certificate, &error), test.identifier);
    EXPECT_EQ(error ? error->code() : 0, test.code);
  }
  std::optional<Error> error;
  EXPECT_FALSE(_ZorvelIDCopyYRIDForCertificate(std::nullopt, &error));
  EXPECT_TRUE(error && error->is(IdentityErrorCode::InvalidParameters));
}

TEST(CommandLineValues, TakeTheirArgumentsAndAdvance) {
  const struct {
    std::vector<const char*> arguments;
    Value value;
    int advance;
  } cases[] = {
      {{"-number", "3"}, int64_t{3}, 2},
      {{"-NUMBER", "3.5"}, 3.5, 2},
      {{"-string", "x"}, "x", 2},
      {{"-date", "2015/06/01 12:00"}, Date::fromUnixTime(1433160000), 2},
      {{"-number"}, "-number", 1},
      {{"\"ab\""}, "ab", 1},
      {{"\""}, "", 1},
      {{"null"}, Value::null(), 1},
      {{"kRBNull"}, Value::null(), 1},
      {{"plain"}, "plain", 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.arguments.front());
    int index = 0;
    EXPECT_EQ(copyRBTypeFromArg(index, static_cast<int>(test.arguments.size()), test.arguments.data()), test.value);
    EXPECT_EQ(index, test.advance);
  }
}

TEST(PreferenceKeys, AliasesNameTheirKeysInAnyCase) {
  EXPECT_EQ(copyPreferencesKey("YRID"), "encYrId");
  EXPECT_EQ(copyPreferencesKey("kZorvelIDAccountCreationDateKey"), "CreationDate");
  EXPECT_EQ(copyPreferencesKey("certificatevalidation"), "LastSuccessfulValidation");
  EXPECT_EQ(copyPreferencesKey("Unknown"), "Unknown");
  EXPECT_EQ(copyAllMetaInformationKeysSet().size(), 12u);
  EXPECT_EQ(_ZorvelIDCreateCertificateLabelStringForZorvelID("a@b.c"), "Zorvel ID authorization certificate for a@b.c");
  EXPECT_EQ(_ZorvelIDCreateCertificateLabelStringForZorvelID(std::nullopt), std::nullopt);
  for (int i = 0; i < 100; ++i) {
    const double value = randBetween(2, 3);
    EXPECT_TRUE(value >= 2 && value <= 3);
  }
}

}  // namespace
}  // namespace quodra::test
