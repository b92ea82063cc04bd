#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include <quodra/Hollin/ZorvelIDAuthentication/Encoders.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Date.h>

namespace quodra {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789abcdef";

std::optional<unsigned> base64Value(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return byte - 'A';
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 26;
  if (byte >= '0' && byte <= '9') return byte - '0' + 52;
  if (byte == '+') return 62;
  if (byte == '/') return 63;
  return std::nullopt;
}

size_t findIgnoringCase(std::string_view text, std::string_view word, size_t from) {
  for (size_t index = from; index + word.size() <= text.size(); ++index) {
    if (equalIgnoringASCIICase(text.substr(index, word.size()), word)) return index;
  }
  return std::string_view::npos;
}

size_t findLastIgnoringCase(std::string_view text, std::string_view word) {
  for (size_t index = text.size() + 1; index-- > 0;) {
    if (index + word.size() <= text.size() && equalIgnoringASCIICase(text.substr(index, word.size()), word)) {
      return index;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> RBStringCreateByBase64EncodingData(ByteView data) {
  return RBStringCreateByPEMEncodingData(data, std::nullopt, std::nullopt, kBase64LineLength);
}

std::optional<std::string> RBStringCreateByPEMEncodingData(ByteView data, std::optional<std::string_view> header,
                                                           std::optional<std::string_view> footer, size_t lineLength) {
  if (data.size() > kLargestPEMData) return std::nullopt;
  std::string out;
  const size_t characters = (data.size() + 2) / 3 * 4;
  out.reserve(header.value_or("").size() + footer.value_or("").size() + characters +
              (lineLength ? characters / lineLength : 0));
  if (header) out += *header;
  size_t column = 0;
  const auto put = [&](char c) {
    out += c;
    if (lineLength && ++column == lineLength) {
      out += '\n';
      column = 0;
    }
  };
  for (size_t index = 0; index < data.size(); index += 3) {
    const size_t left = data.size() - index;
    const uint32_t group = (uint32_t{data[index]} << 16) | (left > 1 ? uint32_t{data[index + 1]} << 8 : 0) |
                           (left > 2 ? uint32_t{data[index + 2]} : 0);
    put(kBase64Alphabet[(group >> 18) & 63]);
    put(kBase64Alphabet[(group >> 12) & 63]);
    put(left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=');
    put(left > 2 ? kBase64Alphabet[group & 63] : '=');
  }
  if (footer) out += *footer;
  return out;
}

std::optional<Bytes> RBDataCreateByDecodingBase64String(std::string_view text) {
  if (!isASCII(text)) return std::nullopt;
  Bytes out;
  out.reserve(64);
  uint32_t group = 0;
  int digits = 0;
  int padding = 0;
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '<') break;
    std::optional<unsigned> value;
    if (byte == '=') {
      ++padding;
      value = 0;
    } else {
      if (!isASCIISpace(c)) padding = 0;
      value = base64Value(byte);
    }
    if (!value) continue;
    group = (group << 6) | *value;
    if (++digits < 4) continue;
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(group));
    group = 0;
    digits = 0;
  }
  return out;
}

std::optional<Bytes> RBDataCreateByDecodingPEMEncodedString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view pem = *text;
  size_t start = 0;
  if (const size_t begin = findIgnoringCase(pem, "----BEGIN", 0); begin != std::string_view::npos && begin > 0) {
    // After the marker, the rest of its label up to the next hyphen, and the hyphens that close it.
    size_t cursor = pem.find('-', begin + 9);
    if (cursor == std::string_view::npos) return std::nullopt;
    while (cursor < pem.size() && pem[cursor] == '-') ++cursor;
    start = cursor;
  }
  size_t end = pem.size();
  if (const size_t marker = findLastIgnoringCase(pem, "-----END"); marker != std::string_view::npos) {
    end = marker;
    while (end > start && pem[end - 1] == '-') --end;
  }
  if (end <= start) return std::nullopt;
  return RBDataCreateByDecodingBase64String(pem.substr(start, end - start));
}

std::optional<Bytes> RBDataCreateSHA256Digest(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const Digest<32> digest = sha256(asBytes(*text));
  return Bytes(digest.begin(), digest.end());
}

std::string RBStringCreateByHexEncodingMemory(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const uint8_t byte : bytes) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 15];
  }
  return out;
}

std::optional<Bytes> RBDataCreateFromHexEncodedString(std::string_view text) {
  if (text.size() % 2 == 1 && text.front() == '$') text.remove_prefix(1);
  Bytes out;
  for (size_t index = 0; index + 1 < text.size(); index += 2) {
    const auto high = hexDigitValue(text[index]);
    const auto low = hexDigitValue(text[index + 1]);
    if (!high || !low) break;
    out.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  if (out.size() != text.size() / 2) return std::nullopt;
  return out;
}

unsigned hexUniCharToValue(char16_t unit) {
  if (unit > 0x7f) return 0;
  return hexDigitValue(static_cast<char>(unit)).value_or(0);
}

std::string RBStringConvertToString(std::optional<std::string_view> text, StringEncoding encoding) {
  if (!text) return {};
  if (encoding == StringEncoding::UTF8) return std::string(*text);
  std::string out;
  for (const char c : *text) {
    if (!isASCII(c)) break;
    out += c;
  }
  return out;
}

std::optional<std::string> RBStringCreateByReversingString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::u16string units = toUTF16(*text);
  std::reverse(units.begin(), units.end());
  return toUTF8(units);
}

std::string asString(double absoluteTime, bool unitForm) {
  const double unixTime = absoluteTime + Date::kUnixTimeOfEpoch;
  const double whole = std::floor(unixTime);
  const auto seconds = static_cast<time_t>(whole);
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  const double second = fields.tm_sec + (unixTime - whole);
  char text[64];
  if (!unitForm) {
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, static_cast<int>(second));
    return text;
  }
  struct Field {
    long number;
    std::string_view unit;
    int width;
  };
  const Field parts[] = {{fields.tm_year + 1900L, "year", 4},
                         {fields.tm_mon + 1L, "month", 2},
                         {static_cast<long>(fields.tm_mday), "day", 2},
                         {static_cast<long>(fields.tm_hour), "hour", 2},
                         {static_cast<long>(fields.tm_min), "minute", 2}};
  std::string out;
  const auto writeSeconds = [&] {
    std::ostringstream number;
    number.precision(6);
    number << second;
    out += number.str() + "second" + (second > 0 && second <= 1 ? "" : "s") + ", ";
  };
  for (size_t index = 0; index < std::size(parts); ++index) {
    if (parts[index].number <= 0) continue;
    for (size_t shown = index; shown <= index + 1; ++shown) {
      if (shown == std::size(parts)) {
        writeSeconds();
        break;
      }
      std::snprintf(text, sizeof text, "%0*ld", parts[shown].width, parts[shown].number);
      out += text;
      out += parts[shown].unit;
      if (parts[shown].number != 1) out += "s";
      out += ", ";
    }
    return out;
  }
  if (second > 0) writeSeconds();
  return out;
}

}  // namespace quodra
