// The processor that this code runs on, in the numbers and names of executable headers. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quodra {

enum class CPUType : int32_t {
  Unknown = 0,
  X86 = 7,
  ARM = 12,
  X86_64 = 0x1000007,
  ARM64 = 0x100000C,
};

// Any x86 processor counts as a 64-bit one.
constexpr CPUType _QDGetCPUType() {
#if defined(__x86_64__) || defined(__i386__)
  return CPUType::X86_64;
#elif defined(__aarch64__)
  return CPUType::ARM64;
#elif defined(__arm__)
  return CPUType::ARM;
#else
  return CPUType::Unknown;
#endif
}

constexpr std::optional<std::string_view> _QDGetCPUArchitecture() {
  switch (_QDGetCPUType()) {
    case CPUType::ARM: return "armv7";
    case CPUType::ARM64: return "arm64";
    case CPUType::X86_64: return "x86_64";
    default: return std::nullopt;
  }
}

}  // namespace quodra
