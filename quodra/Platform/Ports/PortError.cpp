/*
 * Puts words to the codes of the port error domain, out of one constant table that is handed out
 * whole or searched for a single code.
 */
#include <algorithm>

#include <quodra/Platform/Ports/PortError.h>

namespace quodra {
namespace {

constexpr ErrorMeaning kPortErrorMeanings[] = {
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::UnknownService, "unknown service"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::InvalidDestination, "the destination is gone"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::InvalidData, "invalid message"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::TimedOut, "timed out"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::NoSenders, "no senders are left"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::NoResources, "out of resources"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::TypeError, "an argument has the wrong type"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::ReplyMismatch, "the reply belongs to another routine"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::BadID, "unknown routine"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::BadArguments, "the request has the wrong form"),
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::ServerDied, "the server died"),
};

}  // namespace

// The span views an array with static storage, so it stays valid for as long as the program runs.
std::span<const ErrorMeaning> portErrorMeanings() { return kPortErrorMeanings; }

// Compares the bare number, so the caller must already know that the code belongs to this domain.
// For example, -308 gives "the server died". 0 has no entry and is told apart only after the
// search fails.
std::string_view describePortError(int32_t code) {
  const auto* found = std::ranges::find(kPortErrorMeanings, code, &ErrorMeaning::code);
  if (found != std::end(kPortErrorMeanings)) return found->words;
  return code == 0 ? "success" : "unknown error";
}

}  // namespace quodra
