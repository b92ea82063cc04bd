#include <atomic>

#include <quodra/Platform/Files/FileFaults.h>

namespace quodra {
namespace {

constinit std::atomic<FileFaultInjector*> currentInjector = nullptr;

}  // namespace

void setFileFaultInjector(FileFaultInjector* injector) { currentInjector.store(injector, std::memory_order_release); }

Result<> admitWrite(WriteOperation operation) {
  FileFaultInjector* const injector = currentInjector.load(std::memory_order_acquire);
  if (const int number = injector ? injector->errnoFor(operation) : 0) return fail(translateErrno(number));
  return {};
}

}  // namespace quodra
