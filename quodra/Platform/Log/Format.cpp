#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <quodra/Platform/Core/Errno.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {
namespace {

constexpr int kWidestField = 1 << 16;

// What stands between a "%" and the end of its conversion.
struct Conversion {
  bool isPrivate = false;
  std::string flags;
  int width = 0;
  int precision = -1;
  char letter = '@';

  bool isOneOf(std::string_view letters) const { return letters.find(letter) != letters.npos; }
};

template <class Number>
std::string printNumber(const Conversion& conversion, std::string_view lengthAndLetter, Number number) {
  const std::string pattern = '%' + conversion.flags + "*.*" + std::string(lengthAndLetter);
  const auto print = [&](char* to, size_t size) {
    return std::snprintf(to, size, pattern.c_str(), conversion.width, conversion.precision, number);
  };
  std::string text(print(nullptr, 0), '\0');
  print(text.data(), text.size() + 1);
  return text;
}

std::string printText(const Conversion& conversion, std::string_view text) {
  if (conversion.precision >= 0) text = text.substr(0, conversion.precision);
  std::string field(text);
  const size_t padding = std::max<size_t>(conversion.width, field.size()) - field.size();
  field.insert(conversion.flags.find('-') != std::string::npos ? field.size() : 0, padding, ' ');
  return field;
}

std::string printBytes(ByteView bytes) {
  std::string text = "<";
  for (const uint8_t byte : bytes) text += format("%02x", byte);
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
      } else {
        const FormatArgument& argument = *_next++;
        text += conversion.isPrivate && hidePrivate ? "<private>" : print(conversion, argument);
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
    conversion.flags = takeAnyOf("-+ #0");
    conversion.width = takeCount();
    if (take('.')) conversion.precision = takeCount();
    takeAnyOf("hlzjtq");
    conversion.letter = _rest.empty() ? '%' : _rest.front();
    take(conversion.letter);
    return conversion;
  }

  static std::string print(const Conversion& conversion, const FormatArgument& argument) {
    if (conversion.letter == 'p') {
      const auto address = argument._address ? reinterpret_cast<uintptr_t>(argument._address) : argument._bits;
      return printText(conversion, format("0x%x", address));
    }
    switch (argument._kind) {
      case Kind::Signed:
      case Kind::Unsigned: return printInteger(conversion, argument);
      case Kind::Real:
        return printNumber(conversion, conversion.isOneOf("eEfgG") ? std::string{conversion.letter} : "g",
                           argument._real);
      case Kind::Bytes: return printText(conversion, printBytes(asBytes(argument._text)));
      case Kind::Object: return printText(conversion, argument._describe(argument._object));
      case Kind::Text: break;
    }
    return printText(conversion, argument._text);
  }

  static std::string printInteger(const Conversion& conversion, const FormatArgument& argument) {
    if (conversion.letter == 'c') return printText(conversion, std::string{static_cast<char>(argument._bits)});
    if (conversion.isOneOf("xXo")) {
      const unsigned long long ownBits = argument._bits & (~uint64_t{0} >> (64 - 8 * argument._size));
      return printNumber(conversion, std::string{'l', 'l', conversion.letter}, ownBits);
    }
    if (argument._kind == Kind::Signed) return printNumber(conversion, "lld", static_cast<long long>(argument._bits));
    return printNumber(conversion, "llu", static_cast<unsigned long long>(argument._bits));
  }

  std::string_view _rest;
  const FormatArgument* _next;
  const FormatArgument* _end;
};

std::string formatArguments(std::string_view pattern, FormatArguments arguments, bool hidePrivate) {
  return Formatter(pattern, arguments).run(hidePrivate);
}

}  // namespace quodra
