// The registry's entries in the installer's transaction log, which tells afterwards how far an installation got.
// Any thread. Nothing here fails.
#pragma once

#include <quodra/Platform/Installer/TransactionLog.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {

enum class LogStep : uint8_t {
  Install = 1,  // or downgrade
  BuildPlaceholder = 2,
  Uninstall = 3,  // or cancel an installation
  Register = 4,
  BuildRecord = 5,
  Unregister = 6,
  Notify = 7,
  DidInstallReceived = 8,
  Rebuild = 9,
  UpdateRecord = 11,
  SystemApplicationCleanUp = 12,
};

namespace detail {

template <class... Arguments>
void logStep(LogStep step, TransactionPhase phase, bool success, std::string_view bundleIdentifier,
             std::string_view pattern, const Arguments&... arguments) {
  constexpr uint8_t kRegistryParty = 5;
  const TransactionEntry entry{static_cast<uint8_t>(step), kRegistryParty, phase, success, bundleIdentifier, pattern};
  // Most descriptions are their pattern alone.
  if (sizeof...(arguments) == 0 && pattern.find('%') == std::string_view::npos) return logTransaction(entry);
  const std::string description = format(pattern, arguments...);
  logTransaction({entry.step, entry.party, phase, success, bundleIdentifier, description});
}

}  // namespace detail

// Each takes a format and its arguments last. The identifier is empty when no one bundle is concerned.

template <class... Description>
void _QDLogStepStart(LogStep step, std::string_view bundleIdentifier, const Description&... description) {
  detail::logStep(step, TransactionPhase::Start, true, bundleIdentifier, description...);
}

template <class... Description>
void _QDLogStepFinished(LogStep step, bool success, std::string_view bundleIdentifier,
                        const Description&... description) {
  detail::logStep(step, TransactionPhase::Finished, success, bundleIdentifier, description...);
}

template <class... Description>
void _QDLogStepAsync(LogStep step, bool success, std::string_view bundleIdentifier, const Description&... description) {
  detail::logStep(step, TransactionPhase::Asynchronous, success, bundleIdentifier, description...);
}

}  // namespace quodra
