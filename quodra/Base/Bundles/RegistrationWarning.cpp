#include <cstdio>
#include <mutex>

#include <quodra/Base/Bundles/RegistrationWarning.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra {
namespace {

struct LastWarning {
  std::mutex mutex;
  std::optional<FSNode> node;
};

LastWarning& lastWarning() {
  static auto& last = *new LastWarning;
  return last;
}

}  // namespace

void _QDRegistrationWarning(const FSNode& node, std::string_view message) {
  LastWarning& last = lastWarning();
  const std::lock_guard lock(last.mutex);
  std::string text;
  if (last.node != node) {
    text = format("*** Error(s) found while registering path %s:\n",
                  node.getFileSystemRepresentation().value_or("<unknown>"));
    last.node = node;
  }
  text += format("    %@\n", message);
  std::fputs(text.c_str(), stderr);
}

void forgetLastRegistrationWarning() {
  LastWarning& last = lastWarning();
  const std::lock_guard lock(last.mutex);
  last.node.reset();
}

}  // namespace quodra
