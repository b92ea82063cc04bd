// The URL schemes that each older application has asked about, so that none can learn what is installed by trying them
// all. The file follows within a second of a change. Any thread of the daemon may use it.
#pragma once

#include <map>

#include <quodra/Base/DispatchUtilities.h>

namespace quodra {

class QueriedSchemes {
 public:
  static constexpr size_t kQuota = 50;

  // A file that is missing or damaged counts as empty. A write may be pending at any time, so never destroy this.
  explicit QueriedSchemes(std::string path);

  // Records the scheme. False, and nothing is recorded, when it is a new one and the quota is used up.
  bool admit(const std::string& application, const std::string& scheme);
  void forget(std::string application);

 private:
  using SchemesMap = std::map<std::string, std::vector<std::string>>;

  SchemesMap copySchemesMap() const;
  void writeSchemesMap();

  const std::string _path;
  // Guards the rest.
  const Queue _canOpenURLsMapQueue = Queue::concurrent("com.zorvel.quodra.canopenurl");
  SchemesMap _canOpenURLsMap;  // In the order in which they were first asked about.
  QDCoalescingFlag _saveFlag = 0;
};

}  // namespace quodra
