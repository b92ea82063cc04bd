#include <cerrno>
#include <cstring>

#include <quodra/Platform/Core/Errno.h>

namespace quodra {
namespace {

struct Renumbering {
  int kernel;
  Errno ours;
};

// Every number up to ERANGE that is not listed here is the same in both numberings.
constexpr Renumbering kRenumbered[] = {
    {EDEADLK, Errno::Deadlock},      {EAGAIN, Errno::TryAgain},          {ENOTSUP, Errno::NotSupported},
    {ENOTCONN, Errno::NotConnected}, {ETIMEDOUT, Errno::TimedOut},       {ELOOP, Errno::LinkLoop},
    {ENOTEMPTY, Errno::NotEmpty},    {ENAMETOOLONG, Errno::NameTooLong}, {EDQUOT, Errno::QuotaExceeded},
    {ENOSYS, Errno::NotImplemented}, {ECANCELED, Errno::Cancelled},      {ENODATA, Errno::NoAttribute},
};

constexpr bool isShared(int number) { return number > 0 && number <= ERANGE; }

}  // namespace

Errno translateErrno(int kernelNumber) {
  for (const Renumbering& entry : kRenumbered) {
    if (entry.kernel == kernelNumber) return entry.ours;
  }
  return isShared(kernelNumber) ? static_cast<Errno>(kernelNumber) : Errno::IO;
}

std::string describeErrno(Errno number) {
  for (const Renumbering& entry : kRenumbered) {
    if (entry.ours == number) return ::strerrordesc_np(entry.kernel);
  }
  return isShared(static_cast<int>(number)) ? ::strerrordesc_np(static_cast<int>(number)) : "Unknown error";
}

}  // namespace quodra
