// Everything that the records of a bundle are built from, gathered from the disk into one dictionary whose keys are in
// RegistrationKeys.h. This is the slow half of a registration, so the daemon can do it on its IO queue, without a
// context. With one it is a reader (Database/Session/AccessQueue.h).
#pragma once

#include <memory>

#include <quodra/Info/RegistrationInfo.h>

namespace quodra {

// The property lists of a bundle's record that come from its registration data alone, compacted (_QDPlistCompact).
// Nothing for one that is empty or cannot be compacted.
struct CompactedRecordPlists {
  std::optional<Bytes> commonEntries;
};

struct RegistrationData {
  Dictionary entries{};
  std::vector<URL> nestedApplications{};  // Those among the library items.
  // Made from `entries` when the data was gathered ahead of the registration; the record's builder stores them.
  std::optional<CompactedRecordPlists> compacted{};
  // Worked out from `entries` and the installation dictionary, likewise; the builder takes them.
  std::optional<std::vector<std::string>> activityTypes{};
};

// Also sets `info.inoExec`. What cannot be read is left out; there is no result at all only for an unknown action, a
// URL that is no directory, or a library that the installation dictionary does not identify.
std::optional<RegistrationData> _QDCreateRegistrationData(const QDContext* context, QDRegistrationInfo& info,
                                                          const URL& bundleURL, const Dictionary* installation);

// The data of bundles that are about to be registered, gathered on other threads. While one exists, the registration
// of a bundle with an installation dictionary takes what was prepared for its URL and that dictionary, once, rather
// than reading the bundle again; a system library is read as it is registered. One at a time; any thread.
class RegistrationDataAhead {
 public:
  RegistrationDataAhead();
  RegistrationDataAhead(const RegistrationDataAhead&) = delete;
  ~RegistrationDataAhead();

  // Reads the bundle, which is open, as its registration with this installation dictionary would.
  void prepare(const Bundle& bundle, const Dictionary& installation);

  // Also sets `info.inoExec`. Nothing when no data waits for these.
  static std::optional<RegistrationData> take(QDRegistrationInfo& info, const URL& bundleURL,
                                              const Dictionary& installation);
  // Frees data that a registration is done with. While one exists, that happens later on another thread, since the
  // data was mostly allocated on the threads that read ahead, and freeing it takes their allocator's locks.
  static void dispose(std::optional<RegistrationData>&& data);

  // What it holds, which only it uses.
  struct Shelf;

 private:
  std::unique_ptr<Shelf> _shelf;
};

}  // namespace quodra
