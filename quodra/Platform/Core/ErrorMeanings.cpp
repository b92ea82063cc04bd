/*
 * Turns a domain and code into a few words by searching a short list of tables, the platform's
 * first and then those that other layers add while the process loads. The array and its count are
 * the only shared state, and lookups read them without a lock, so all adding has to be over before
 * a second thread looks anything up. POSIX codes bypass the tables and get their words from
 * describeErrno().
 */
#include <algorithm>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/ErrorMeanings.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Ports/PortError.h>

namespace quodra {
namespace {

// A code without an entry here still works as an error, but its descriptions show only domain and
// number. Entries of both domains may share the array, since a lookup compares the domain too.
constexpr ErrorMeaning kPlatformMeanings[] = {
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::FileNotFound, "no such file"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::FileReadUnknown, "the file could not be read"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::FileWriteUnknown, "the file could not be written"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::PropertyListCorrupt, "not a property list that can be read"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::PropertyListUnwritable,
                     "a value that a property list cannot hold"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::ConnectionInterrupted,
                     "the connection to a service was interrupted: its daemon stopped"),
    QD_ERROR_MEANING(
        HYTremsinErrorDomain, PlatformError::ConnectionInvalidated,
        "no connection to the service: its daemon is not running for this device root, or the sandbox refuses it"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::MessageInvalid,
                     "a message that the other side could not take"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::CoderCorrupt, "encoded data that cannot be decoded"),
    QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::CoderValueNotFound, "encoded data that lacks a value"),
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
    QD_ERROR_MEANING(HYMachErrorDomain, PortError::QuotaExceeded,
                     "the service refused: the caller holds all that its share allows"),
};

// The platform's, then those added. Written only before main, so reading needs no lock; a fixed array, so that adding
// costs a loading process nothing.
constexpr size_t kMostTables = 4;
// Both this and the count are constant-initialised, so they are ready before any load-time
// initialiser runs, whatever the order in which those call addErrorMeanings().
std::span<const ErrorMeaning> gTables[kMostTables] = {kPlatformMeanings};
size_t gTableCount = 1;

std::span<const std::span<const ErrorMeaning>> tables() { return {gTables, gTableCount}; }

}  // namespace

void addErrorMeanings(std::span<const ErrorMeaning> table) {
  // The platform's table takes one of the four places, which leaves three: the first table added
  // goes to index 1, the third to index 3, and a fourth fails this check.
  QD_ASSERT(gTableCount < kMostTables, "Too many tables of error meanings");
  gTables[gTableCount++] = table;
}

std::optional<std::string> errorMeaning(std::string_view domain, int code) {
  // Answered before the tables are searched, so an entry that a table lists for this domain is not
  // used.
  if (domain == HYPOSIXErrorDomain.name) return describeErrno(static_cast<Errno>(code));
  for (const std::span<const ErrorMeaning> table : tables()) {
    // The first match wins, so an added table cannot override the platform's words for a code.
    const auto found = std::ranges::find_if(
        table, [&](const ErrorMeaning& meaning) { return meaning.code == code && meaning.domain == domain; });
    if (found != table.end()) return std::string(found->words);
  }
  return std::nullopt;
}

std::vector<ErrorMeaning> listedErrorMeanings() {
  std::vector<ErrorMeaning> all;
  // Copies entries but not their text, which stays in the tables. A code listed twice appears
  // twice, and POSIX codes are absent unless a table lists them.
  for (const std::span<const ErrorMeaning> table : tables()) all.insert(all.end(), table.begin(), table.end());
  return all;
}

}  // namespace quodra
