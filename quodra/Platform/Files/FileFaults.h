// The seam that every write to the file system passes, so that a test can make any one of them fail.
// Any thread may pass it.
#pragma once

#include <quodra/Platform/Core/Error.h>

namespace quodra {

enum class WriteOperation { Create, Write, Resize, Sync, Close, Rename, Remove, MakeDirectory, Link, SetAttribute };

class FileFaultInjector {
 public:
  // The errno with which the operation is to fail without being tried, or 0 to let it run.
  virtual int errnoFor(WriteOperation operation) = 0;

 protected:
  ~FileFaultInjector() = default;
};

// Null removes the injector, which must outlive the operations that are under way.
void setFileFaultInjector(FileFaultInjector* injector);

// Comes just before the system call that performs the operation.
Result<> admitWrite(WriteOperation operation);

}  // namespace quodra
