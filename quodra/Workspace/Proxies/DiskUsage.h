// How much storage an application takes, in bytes. Copies share what has been measured, and any thread may use them.
#pragma once

#include <map>

#include <quodra/Platform/Coding/Coder.h>

namespace quodra {

class Connection;
class Queue;
class _QDBundleIDValidationToken;

inline constexpr std::string_view _QDDiskUsageStaticKey = "static";

class QD_EXPORT _QDDiskUsage {
 public:
  // The bundle itself, as it was when it was registered.
  std::optional<uint64_t> staticUsage() const;

  // These have the installer measure, which blocks for up to some seconds. Nothing when that fails.
  std::optional<uint64_t> dynamicUsage() const;            // What the application has written.
  std::optional<uint64_t> sharedUsage() const;             // Its application groups' containers.
  std::optional<uint64_t> onDemandResourcesUsage() const;  // This system's installer never reports it.

  // Forgets all but the static usage.
  void removeAllCachedUsageValues() const;

  std::string debugDescription() const;

  // ---- For the registry itself

  using Usage = std::map<std::string, uint64_t, std::less<>>;

  _QDDiskUsage(std::optional<std::string> bundleIdentifier, Usage alreadyKnownUsage,
               std::optional<_QDBundleIDValidationToken> validationToken);
  explicit _QDDiskUsage(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const;
  // Writes the fields of the disk usage that those arguments would make, without making it.
  static void encodeFields(Encoder& encoder, const std::optional<std::string>& bundleIdentifier,
                           std::optional<uint64_t> staticUsage, const _QDBundleIDValidationToken* validationToken);

  // Adds what is not known yet. `peer` is the client for which the daemon does so, or null.
  Result<> _fetchWithParlonConnection(const Connection* peer) const;
  // Where the daemon does that, so that the access queue never waits for the installer.
  static const Queue& _serverQueue();

 private:
  struct State;

  std::optional<uint64_t> fetched(std::string_view key) const;
  Result<Usage> fetchServerSideWithConnection(const Connection* peer) const;
  Result<Usage> fetchClientSide() const;

  std::shared_ptr<State> _state;
};

}  // namespace quodra
