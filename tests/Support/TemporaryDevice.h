// A device of one's own: a new root laid out from device/ and named in QD_ROOT, with a scratch folder beside it. Both
// are removed at the end. A process makes one, before anything reads the root; in a test, main() has done so.
#pragma once

#include <string>
#include <string_view>

namespace quodra::test {

class TemporaryDevice {
 public:
  TemporaryDevice();
  TemporaryDevice(const TemporaryDevice&) = delete;
  TemporaryDevice& operator=(const TemporaryDevice&) = delete;
  ~TemporaryDevice();

 private:
  std::string _folder;
};

// A path in the scratch folder, which lies outside the device root. Child processes share it.
std::string scratchPath(std::string_view relative = {});

}  // namespace quodra::test
