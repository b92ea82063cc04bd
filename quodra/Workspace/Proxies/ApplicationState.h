// Whether an application is there and may be used. A plain value that any thread may use.
#pragma once

#include <quodra/Platform/Coding/Coder.h>

namespace quodra {

enum class ApplicationStateFlag : uint32_t {
  AlwaysAvailable = 0x02,
  Valid = 0x04,
  Placeholder = 0x08,
  Installed = 0x10,
  RestrictedPlaceholder = 0x20,
};
QD_FLAGS(ApplicationStateFlag);
using ApplicationStateFlags = Flags<ApplicationStateFlag>;

class QD_EXPORT _QDApplicationState {
 public:
  const std::optional<std::string>& bundleIdentifier() const { return _bundleIdentifier; }

  // Whether the application is registered at all. If so, it is either installed or a placeholder.
  bool isValid() const { return _stateFlags.has(ApplicationStateFlag::Valid); }
  bool isInstalled() const { return _stateFlags.has(ApplicationStateFlag::Installed); }
  bool isPlaceholder() const { return _stateFlags.has(ApplicationStateFlag::Placeholder); }

  // Whether device management forbids it at this moment, by its rating or by its identifier.
  bool isRestricted() const;
  // Whether only its rating can restrict it.
  bool isAlwaysAvailable() const { return _stateFlags.has(ApplicationStateFlag::AlwaysAvailable); }

  // Neither happens on this system.
  bool isBlocked() const { return false; }
  bool isRemovedSystemApp() const { return false; }

  std::string description() const;

  // ---- For the registry itself

  _QDApplicationState() = default;
  _QDApplicationState(std::optional<std::string> bundleIdentifier, ApplicationStateFlags stateFlags, int32_t ratingRank)
      : _bundleIdentifier(std::move(bundleIdentifier)), _stateFlags(stateFlags), _ratingRank(ratingRank) {}
  explicit _QDApplicationState(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const;

  void addStateFlag(ApplicationStateFlags flags) { _stateFlags |= flags; }

 private:
  std::optional<std::string> _bundleIdentifier;
  ApplicationStateFlags _stateFlags;
  int32_t _ratingRank = 0;
};

}  // namespace quodra
