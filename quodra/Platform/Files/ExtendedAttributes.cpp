#include <linux/limits.h>
#include <sys/xattr.h>

#include <quodra/Platform/Files/ExtendedAttributes.h>
#include <quodra/Platform/Files/SystemCalls.h>

namespace quodra {
namespace {

constexpr std::string_view kUserNamespace = "user.";

std::string qualified(const std::string& name) { return std::string(kUserNamespace) + name; }

}  // namespace

Result<size_t> extendedAttributeSize(const std::string& path, const std::string& name, Links links) {
  Bytes none;  // The system answers a read into no room with the size.
  return readExtendedAttribute(path, name, none, links);
}

Result<size_t> readExtendedAttribute(const std::string& path, const std::string& name, Bytes& buffer, Links links) {
  const auto get = links == Links::Follow ? ::getxattr : ::lgetxattr;
  const std::string fullName = qualified(name);
  return static_cast<size_t>(
      QD_TRY(checkedCall([&] { return get(systemPath(path), systemPath(fullName), buffer.data(), buffer.size()); })));
}

Result<> setExtendedAttribute(const std::string& path, const std::string& name, ByteView value, Links links) {
  const auto set = links == Links::Follow ? ::setxattr : ::lsetxattr;
  const std::string fullName = qualified(name);
  return writingCall(WriteOperation::SetAttribute,
                     [&] { return set(systemPath(path), systemPath(fullName), value.data(), value.size(), 0); });
}

Result<> removeExtendedAttribute(const std::string& path, const std::string& name, Links links) {
  const auto remove = links == Links::Follow ? ::removexattr : ::lremovexattr;
  const std::string fullName = qualified(name);
  return writingCall(WriteOperation::SetAttribute, [&] { return remove(systemPath(path), systemPath(fullName)); });
}

Result<> copyExtendedAttributes(int source, int destination) {
  if (::flistxattr(source, nullptr, 0) <= 0) return {};

  std::string names(XATTR_LIST_MAX, '\0');
  names.resize(QD_TRY(checkedCall([&] { return ::flistxattr(source, names.data(), names.size()); })));
  Bytes value(XATTR_SIZE_MAX);
  for (size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
    const std::string_view name = &names[start];  // Each is followed by its zero byte.
    if (!name.starts_with(kUserNamespace)) continue;
    const ssize_t size =
        QD_TRY(checkedCall([&] { return ::fgetxattr(source, name.data(), value.data(), value.size()); }));
    auto set = writingCall(WriteOperation::SetAttribute,
                           [&] { return ::fsetxattr(destination, name.data(), value.data(), size, 0); });
    if (!set && !set.is(Errno::NotSupported)) return set;
  }
  return {};
}

}  // namespace quodra
