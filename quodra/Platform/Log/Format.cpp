#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <quodra/Platform/Core/Errno.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {
namespace {

constexpr int kWidestField = 1 << 16;
constexpr std::string_view kFlags = "-+ #0";

// What stands between a "%" and the end of its conversion. It points into the pattern.
struct Conversion {
  bool isPrivate = false;
  std::string_view flags;
  int width = 0;
  int precision = -1;
  char letter = '@';

  bool isOneOf(std::string_view letters) const { return letters.find(letter) != letters.npos; }
};

// Each of these appends its field to `text`, which a message is written into once, without a string for each field.

template <class Number>
void printNumber(std::string& text, const Conversion& conversion, std::string_view lengthAndLetter, Number number) {
  // Each flag once, which room for the longest pattern leaves.
  char pattern[16] = "%";
  char* end = pattern + 1;
  for (const char flag : kFlags) {
    if (conversion.flags.find(flag) != std::string_view::npos) *end++ = flag;
  }
  end = std::copy_n("*.*", 3, end);
  *std::copy_n(lengthAndLetter.data(), std::min<size_t>(lengthAndLetter.size(), 3), end) = '\0';
  const auto print = [&](char* to, size_t size) {
    return std::snprintf(to, size, pattern, conversion.width, conversion.precision, number);
  };
  char field[64];
  const int size = print(field, sizeof field);
  if (size < 0) return;
  if (static_cast<size_t>(size) < sizeof field) {
    text.append(field, static_cast<size_t>(size));
    return;
  }
  const size_t at = text.size();
  text.resize(at + static_cast<size_t>(size) + 1);
  print(text.data() + at, static_cast<size_t>(size) + 1);
  text.pop_back();
}

void printText(std::string& text, const Conversion& conversion, std::string_view field) {
  if (conversion.precision >= 0) field = field.substr(0, conversion.precision);
  const size_t padding = std::max<size_t>(conversion.width, field.size()) - field.size();
  const bool toTheLeft = conversion.flags.find('-') != std::string_view::npos;
  if (!toTheLeft) text.append(padding, ' ');
  text.append(field);
  if (toTheLeft) text.append(padding, ' ');
}

std::string printBytes(ByteView bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text = "<";
  for (const uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text + '>';
}

}  // namespace

class Formatter {
 public:
  Formatter(std::string_view pattern, FormatArguments arguments)
      : _rest(pattern), _next(arguments.begin()), _end(arguments.end()) {}

  std::string run(bool hidePrivate) {
    const int errorNumber = errno;
    std::string text;
    for (size_t percent; (percent = _rest.find('%')) != _rest.npos;) {
      text += _rest.substr(0, percent);
      _rest.remove_prefix(percent + 1);
      const Conversion conversion = parseConversion();
      if (conversion.letter == '%') {
        text += '%';
      } else if (conversion.letter == 'm') {
        text += describeErrno(translateErrno(errorNumber));
      } else if (_next == _end) {
        text += "<missing>";
      } else if (const FormatArgument& argument = *_next++; conversion.isPrivate && hidePrivate) {
        text += "<private>";
      } else {
        print(text, conversion, argument);
      }
    }
    text += _rest;
    return text;
  }

 private:
  using Kind = FormatArgument::Kind;

  std::string_view takeAnyOf(std::string_view characters) {
    const std::string_view taken = _rest.substr(0, _rest.find_first_not_of(characters));
    _rest.remove_prefix(taken.size());
    return taken;
  }

  bool take(char c) {
    if (!_rest.starts_with(c)) return false;
    _rest.remove_prefix(1);
    return true;
  }

  int takeCount() {
    if (take('*')) return _next == _end ? 0 : static_cast<int>(std::min<uint64_t>(_next++->_bits, kWidestField));
    int count = 0;
    for (const char digit : takeAnyOf("0123456789")) count = std::min(count * 10 + (digit - '0'), kWidestField);
    return count;
  }

  Conversion parseConversion() {
    Conversion conversion;
    if (take('{')) {
      const std::string_view annotation = _rest.substr(0, _rest.find('}'));
      conversion.isPrivate = annotation == "private";
      _rest.remove_prefix(annotation.size());
      take('}');
    }
    conversion.flags = takeAnyOf(kFlags);
    conversion.width = takeCount();
    if (take('.')) conversion.precision = takeCount();
    takeAnyOf("hlzjtq");
    conversion.letter = _rest.empty() ? '%' : _rest.front();
    take(conversion.letter);
    return conversion;
  }

  static void print(std::string& text, const Conversion& conversion, const FormatArgument& argument) {
    if (conversion.letter == 'p') {
      const auto address = argument._address ? reinterpret_cast<uintptr_t>(argument._address) : argument._bits;
      return printText(text, conversion, format("0x%x", address));
    }
    switch (argument._kind) {
      case Kind::Signed:
      case Kind::Unsigned: return printInteger(text, conversion, argument);
      case Kind::Real: {
        const char letter[] = {conversion.isOneOf("eEfgG") ? conversion.letter : 'g', '\0'};
        return printNumber(text, conversion, letter, argument._real);
      }
      case Kind::Bytes: return printText(text, conversion, printBytes(asBytes(argument._text)));
      case Kind::Object: return printText(text, conversion, argument._describe(argument._object));
      case Kind::Text: break;
    }
    printText(text, conversion, argument._text);
  }

  static void printInteger(std::string& text, const Conversion& conversion, const FormatArgument& argument) {
    if (conversion.letter == 'c') {
      const char character = static_cast<char>(argument._bits);
      return printText(text, conversion, std::string_view(&character, 1));
    }
    if (conversion.isOneOf("xXo")) {
      const unsigned long long ownBits = argument._bits & (~uint64_t{0} >> (64 - 8 * argument._size));
      const char lengthAndLetter[] = {'l', 'l', conversion.letter, '\0'};
      return printNumber(text, conversion, lengthAndLetter, ownBits);
    }
    if (argument._kind == Kind::Signed)
      return printNumber(text, conversion, "lld", static_cast<long long>(argument._bits));
    printNumber(text, conversion, "llu", static_cast<unsigned long long>(argument._bits));
  }

  std::string_view _rest;
  const FormatArgument* _next;
  const FormatArgument* _end;
};

std::string formatArguments(std::string_view pattern, FormatArguments arguments, bool hidePrivate) {
  return Formatter(pattern, arguments).run(hidePrivate);
}

}  // namespace quodra
