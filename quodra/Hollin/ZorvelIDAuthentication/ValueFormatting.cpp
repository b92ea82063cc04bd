#include <algorithm>
#include <cmath>
#include <ctime>
#include <sstream>

#include <quodra/Hollin/ZorvelIDAuthentication/ValueFormatting.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {
namespace {

struct ErrorName {
  int code;
  std::string_view name;
};

constexpr std::string_view kErrorNameDomain = "TWIdentityErrorDomain";

// Looked up in order, so a repeated code keeps its first name.
constexpr ErrorName kErrorNames[] = {
    {-100, "kTWIdentityZorvelIDUnknownError"},
    {-99, "kTWIdentityInvalidParametersErr"},
    {-10, "kTWIdentityCertificateDoesNotContainRequestedValueErr"},
    {-11, "kTWIdentityAgentCommunicationFailure"},
    {-100, "kTWIdentityZorvelIDUnknownError"},
    {-101, "kTWIdentityZorvelIDInvalidAccountOrPasswordErr"},
    {-102, "kTWIdentityZorvelIDAccountLogonDisabledErr"},
    {-103, "kTWIdentityZorvelIDServerCannotBeReachedErr"},
    {-104, "kTWIdentityZorvelIDServerProtocolErr"},
    {-105, "kTWIdentityZorvelIDServerNoLongerSupportedErr"},
    {-106, "kTWIdentityZorvelIDNoCertificateForAccountErr"},
    {-107, "kTWIdentityZorvelIDNoAccounts"},
    {-108, "kTWIdentityUnknownAccountErr"},
    {-101, "kTWIdentityAuthenticationFailedErr"},
    {-102, "kTWIdentityAuthenticationDisabledErr"},
    {-110, "kTWIdentityZorvelIDValidationRecordCorruptErr"},
    {-111, "kTWIdentityZorvelIDValidationRecordBadVersionErr"},
    {-112, "kTWIdentityZorvelIDValidationRecordValidAsOfNotCurrentErr"},
    {-113, "kTWIdentityZorvelIDValidationRecordTrustNotEstablishedErr"},
    {-114, "kTWIdentityUnsupportedFeatureOnThisDeviceErr"},
};

std::string quoted(std::string_view text) {
  std::string out = "\"";
  outputSafeString(out, text);
  out += '"';
  return out;
}

bool isPrintableText(ByteView bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t byte) {
    return (byte >= 32 && byte < 127) || byte == '\t' || byte == '\n' || byte == '\r';
  });
}

std::string dataAsString(const Data& data) {
  if (data.empty()) return "$\"\"";
  if (isPrintableText(data)) return "$" + quoted(asText(data));
  std::string out = "$";
  constexpr char kDigits[] = "0123456789abcdef";
  for (uint8_t byte : data.bytes()) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string dateAsString(const Date& date) {
  const double d = date.seconds - Date::now().seconds;
  std::ostringstream out;
  if (d >= -1 && d <= 0) {
    out << "now-ish ";
  } else if (d > 0 && d <= 1) {
    out << "soon-ish ";
  } else if (d > 1 && d <= 300) {
    out << d << " seconds from now, ";
  } else if (d >= -300 && d < -1) {
    out << std::llround(-d) << " seconds ago, ";
  }
  const auto unix = static_cast<time_t>(std::floor(date.unixTime()));
  std::tm fields{};
  localtime_r(&unix, &fields);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  out << text;
  return out.str();
}

std::string realAsString(double number) {
  if (std::isnan(number)) return "NAN";
  std::ostringstream out;
  out << std::showpoint << number;
  return out.str();
}

std::string dictionaryAsString(const Dictionary& dictionary) {
  std::vector<const Dictionary::Entry*> entries;
  for (const Dictionary::Entry& entry : dictionary) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(), [](const Dictionary::Entry* a, const Dictionary::Entry* b) {
    return compareIgnoringCase(a->first, b->first) < 0;
  });
  std::string out = "{ ";
  for (size_t index = 0; index < entries.size(); ++index) {
    if (index > 0) out += ", ";
    out += asString(Value(entries[index]->first)) + "=" + asString(entries[index]->second);
  }
  return out + " }";
}

}  // namespace

void outputSafeString(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      out += "(null)";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte < 32) {
      out += '\\';
      out += std::to_string(byte + 96);
    } else {
      out += c;
    }
  }
}

std::string asString(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Absent: return "[ NULL ] ";
    case Value::Kind::Null: return "NULL";
    case Value::Kind::Boolean: return value.isTrue() ? "true" : "false";
    case Value::Kind::Signed: return std::to_string(*value.integer());
    case Value::Kind::Unsigned: return std::to_string(*value.unsignedInteger());
    case Value::Kind::Real: return realAsString(*value.real());
    case Value::Kind::String: return quoted(*value.string());
    case Value::Kind::Data: return dataAsString(*value.data());
    case Value::Kind::Date: return dateAsString(*value.date());
    case Value::Kind::Array: {
      std::string out = "( ";
      const Array& elements = value.elements();
      for (size_t index = 0; index < elements.size(); ++index) {
        if (index > 0) out += ", ";
        out += asString(elements[index]);
      }
      return out + ")";
    }
    case Value::Kind::Dictionary: return dictionaryAsString(*value.dictionary());
    case Value::Kind::URL:
      // URLs here are always absolute, so there is no base to show.
      return asString(Value(value.url()->string()));
    case Value::Kind::Set:
    case Value::Kind::UUID: break;
  }
  return "Unknown RBType id=" + std::to_string(static_cast<int>(value.kind())) + asString(Value(value.description()));
}

std::optional<std::string_view> identityErrorName(std::string_view domain, int code) {
  if (domain != kErrorNameDomain) return std::nullopt;
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == code) return entry.name;
  }
  return std::nullopt;
}

std::string asString(const Error& error) {
  std::string out = "ERROR:" + asString(Value(error.domain())) + " #" + std::to_string(error.code());
  if (auto name = identityErrorName(error.domain(), error.code())) out += " " + std::string(*name);
  if (!error.userInfo().empty()) out += " " + asString(Value(error.userInfo()));
  return out;
}

std::string asString(const Certificate& certificate) {
  const auto summary = certificate.subjectSummary();
  return summary ? "CERT:" + asString(Value(*summary)) + "  " : "CERT: ";
}

std::string asString(const Key& key) { return "KEY:" + asString(Value(key.description())); }

std::string asString(const SigningIdentity& identity) {
  return "[ " + asString(identity.certificate()) + asString(identity.privateKey()) + "] ";
}

std::string asString(const Trust& trust) {
  std::string out = "TRUST:[ ";
  if (auto result = trust.result()) {
    const auto number = static_cast<uint32_t>(*result);
    out += trustResultName(number);
    if (trustResultName(number) == kUnrecognisedTrustResultName) out += "," + std::to_string(number);
  }
  out += " CERTs:[";
  const auto& certificates = trust.certificates();
  for (size_t index = 0; index < certificates.size(); ++index) {
    if (index > 0) out += ", ";
    out += asString(certificates[index]);
  }
  return out + "]";
}

std::string zorvelIDAsString(std::optional<std::string_view> accountName) {
  if (!accountName) return "NULL";
  std::u16string name = toUTF16(*accountName);
  const auto at = name.find(u'@');
  if (at != std::u16string::npos && at >= 5) {
    name.replace(2, at - 4, u"...");
  } else if (at != std::u16string::npos && at >= 1) {
    name.replace(0, at, std::u16string(at, u'?'));
  } else if (name.size() >= 5) {
    name = name.substr(0, 2) + u"..." + name.substr(name.size() - 2);
  } else {
    name = u"???";
  }
  if (const auto masked = name.find(u'@'); masked != std::u16string::npos) {
    for (size_t index = name.size(); index > masked + 1; --index) {
      if (name[index - 1] != u'.') name[index - 1] = u'?';
    }
  }
  return asString(Value(toUTF8(name)));
}

std::string zorvelIDsArrayAsString(const Array& accountNames) {
  std::string out = "(";
  for (size_t index = 0; index < accountNames.size(); ++index) {
    if (index > 0) out += ", ";
    const std::string* name = accountNames[index].string();
    out += zorvelIDAsString(name ? std::optional<std::string_view>(*name) : std::nullopt);
  }
  return out + ")";
}

}  // namespace quodra
