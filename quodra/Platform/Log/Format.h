// Type-safe formatting with printf's notation. Any thread may use it.
//
// The argument's type decides how it is read, so length modifiers are accepted and ignored and no mismatch is unsafe.
// "%@" prints anything: text, numbers, whatever has a description(), collections of those, and "(null)" for an empty
// optional or pointer. "%{private}@" marks an argument that logs hide; "%{public}@" is the default.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

inline constexpr std::string_view kNullText = "(null)";

template <class... Arguments>
std::string format(std::string_view pattern, const Arguments&... arguments);

// One argument with its type erased. It may point into the original, which outlives it.
class QD_EXPORT FormatArgument {
 public:
  template <class T>
  explicit FormatArgument(const T& argument) {
    assign(argument);
  }

 private:
  friend class Formatter;
  enum class Kind : uint8_t { Signed, Unsigned, Real, Text, Bytes, Object };

  template <class T>
  void assign(const T& argument) {
    if constexpr (std::is_enum_v<T>) {
      assign(static_cast<std::underlying_type_t<T>>(argument));
    } else if constexpr (std::is_integral_v<T>) {
      _kind = std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned;
      _bits = static_cast<uint64_t>(argument);
      _size = sizeof(T);
    } else if constexpr (std::is_floating_point_v<T>) {
      _kind = Kind::Real;
      _real = argument;
    } else if constexpr (std::is_null_pointer_v<T>) {
      _text = kNullText;
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      if constexpr (std::is_pointer_v<T>) {
        _text = argument ? std::string_view(argument) : kNullText;
      } else {
        _text = argument;
      }
    } else if constexpr (requires { argument.description(); }) {
      describeLater(argument, [](const void* object) -> std::string {
        using Description = std::remove_cvref_t<decltype(static_cast<const T*>(object)->description())>;
        if constexpr (std::is_same_v<Description, std::string>) {
          return static_cast<const T*>(object)->description();
        } else {
          return format("%@", static_cast<const T*>(object)->description());
        }
      });
    } else if constexpr (std::is_convertible_v<const T&, ByteView>) {
      _kind = Kind::Bytes;
      _text = asText(argument);
    } else if constexpr (requires { argument.bits(); }) {
      assign(argument.bits());
    } else if constexpr (requires { argument.error(); }) {
      argument ? assign("success") : assign(argument.error());
    } else if constexpr (requires { argument.has_value(); }) {
      argument ? assign(*argument) : assign(nullptr);
    } else if constexpr (requires { argument.get(); }) {
      assign(argument.get());
    } else if constexpr (std::is_pointer_v<T>) {
      assignPointer(argument);
    } else if constexpr (requires { argument.second; }) {
      describeLater(argument, [](const void* pair) {
        return format("%@ = %@", static_cast<const T*>(pair)->first, static_cast<const T*>(pair)->second);
      });
    } else {
      describeLater(argument, [](const void* range) {
        std::string text;
        for (const auto& element : *static_cast<const T*>(range)) text += format(text.empty() ? "%@" : ", %@", element);
        return format("(%@)", text);
      });
    }
  }

  // "%p" prints the address, and "%@" what lies there if that can be printed.
  template <class T>
  void assignPointer(const T* pointer) {
    _address = pointer;
    if (!pointer) return assign(nullptr);
    if constexpr (
        std::is_same_v<T, std::string> || requires { pointer->description(); } || requires { pointer->begin(); }) {
      assign(*pointer);
    } else {
      describeLater(_address, [](const void*) { return std::string("<object>"); });
    }
  }

  template <class T>
  void describeLater(const T& object, std::string (*describe)(const void*)) {
    _kind = Kind::Object;
    _object = &object;
    _describe = describe;
  }

  Kind _kind = Kind::Text;
  uint8_t _size = 0;  // Of an integer, so that a negative one prints in hexadecimal at its own width.
  uint64_t _bits = 0;
  double _real = 0;
  std::string_view _text;
  const void* _address = nullptr;
  const void* _object = nullptr;
  std::string (*_describe)(const void*) = nullptr;
};

using FormatArguments = std::initializer_list<FormatArgument>;

// With `hidePrivate`, an argument marked private prints as "<private>".
QD_EXPORT std::string formatArguments(std::string_view pattern, FormatArguments arguments, bool hidePrivate = false);

template <class... Arguments>
std::string format(std::string_view pattern, const Arguments&... arguments) {
  return formatArguments(pattern, {FormatArgument(arguments)...});
}

}  // namespace quodra
