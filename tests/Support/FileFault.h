// Makes one write to the file system fail, for as long as the object lives. Operations of every thread count.
//
//   for (int n = 1;; ++n) {
//     const FileFault fault(n);
//     const auto saved = save();
//     if (!fault.fired()) break;
//     ...  // whatever must hold after any failure
//   }
#pragma once

#include <atomic>
#include <cerrno>
#include <optional>

#include <quodra/Platform/Files/FileFaults.h>

namespace quodra::test {

class FileFault final : public FileFaultInjector {
 public:
  // Fails the n-th operation, counting from 1.
  explicit FileFault(int n, int errorNumber = EIO) : FileFault(std::nullopt, n, errorNumber) {}

  // Fails the n-th operation of one kind.
  explicit FileFault(std::optional<WriteOperation> kind, int n = 1, int errorNumber = EIO)
      : _kind(kind), _remaining(n), _errorNumber(errorNumber) {
    setFileFaultInjector(this);
  }

  FileFault(const FileFault&) = delete;
  FileFault& operator=(const FileFault&) = delete;
  ~FileFault() { setFileFaultInjector(nullptr); }

  bool fired() const { return _remaining <= 0; }

  int errnoFor(WriteOperation operation) override {
    if (_kind && operation != *_kind) return 0;
    return --_remaining == 0 ? _errorNumber : 0;
  }

 private:
  const std::optional<WriteOperation> _kind;
  std::atomic<int> _remaining;
  const int _errorNumber;
};

}  // namespace quodra::test
