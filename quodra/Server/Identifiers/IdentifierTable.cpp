#include <quodra/Server/Identifiers/IdentifierTable.h>

namespace quodra {
namespace {

constexpr std::string_view kVendorsKey = "QDVendors";
constexpr std::string_view kAdvertiserIdentifierKey = "QDAdvertiserIdentifier";
constexpr std::string_view kVendorIdentifierKey = "QDVendorIdentifier";
constexpr std::string_view kApplicationsKey = "QDApplications";

}  // namespace

IdentifierTable IdentifierTable::fromPropertyList(const Dictionary& stored) {
  IdentifierTable table;
  for (const auto& [name, entry] : stored[kVendorsKey].entries()) {
    if (!entry.dictionary()) continue;
    const std::vector<std::string> applications = entry[kApplicationsKey].strings();
    table.vendors[name] = {entry[kVendorIdentifierKey].copyString(), {applications.begin(), applications.end()}};
  }
  if (const std::string* text = stored[kAdvertiserIdentifierKey].string())
    table.advertiserIdentifier = UUID::parse(*text);
  return table;
}

Dictionary IdentifierTable::propertyList() const {
  Dictionary entries;
  for (const auto& [name, vendor] : vendors) {
    entries.set(name, Dictionary{{kVendorIdentifierKey, vendor.identifier},
                                 {kApplicationsKey, Value::arrayOf(vendor.applications)}});
  }
  Dictionary stored{{kVendorsKey, std::move(entries)}};
  if (advertiserIdentifier) stored.set(kAdvertiserIdentifierKey, advertiserIdentifier->string());
  return stored;
}

}  // namespace quodra
