#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Workspace/URLs/WebHosts.h>

namespace quodra {

bool isOnWebHost(const URL& url, std::string_view role, Subdomains subdomains) {
  static const auto& hosts = *new Dictionary(readDictionaryFile(devicePath(kWebHostsPath)).value_or(Dictionary()));
  if (!isWebURL(url) || !url.host()) return false;

  const std::string host = asciiLowercased(*url.host());
  for (const std::string& listed : hosts[role].strings()) {
    const std::string name = asciiLowercased(listed);
    if (host == name || (subdomains == Subdomains::Included && host.ends_with("." + name))) return true;
  }
  return false;
}

}  // namespace quodra
