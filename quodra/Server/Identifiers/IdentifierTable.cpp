/*
 * Converts the table to and from the dictionary that the file holds, and keeps each vendor's
 * applications in a set for lookup and a vector for order. Both containers must hold the same
 * names, so add() and remove() change them together.
 */
#include <algorithm>

#include <quodra/Server/Identifiers/IdentifierTable.h>

namespace quodra {
namespace {

constexpr std::string_view kVendorsKey = "QDVendors";
constexpr std::string_view kAdvertiserIdentifierKey = "QDAdvertiserIdentifier";
constexpr std::string_view kVendorIdentifierKey = "QDVendorIdentifier";
constexpr std::string_view kApplicationsKey = "QDApplications";

}  // namespace

bool IdentifierTable::Applications::add(std::string_view bundleIdentifier) {
  // The set decides: adding A, B, A leaves the vector at A, B, and the third call returns false.
  if (!_index.emplace(bundleIdentifier).second) return false;
  _inOrder.emplace_back(bundleIdentifier);
  return true;
}

void IdentifierTable::Applications::remove(std::string_view bundleIdentifier) {
  const auto known = _index.find(bundleIdentifier);
  if (known == _index.end()) return;
  _index.erase(known);
  _inOrder.erase(std::ranges::find(_inOrder, bundleIdentifier));
}

IdentifierTable IdentifierTable::fromPropertyList(const Dictionary& stored) {
  IdentifierTable table;
  for (const auto& [name, entry] : stored[kVendorsKey].entries()) {
    // A malformed entry is skipped alone, and the other vendors are still read. Names go through
    // add(), so one that the file repeats is kept once.
    if (!entry.dictionary()) continue;
    Vendor& vendor = table.vendors[name];
    vendor.identifier = entry[kVendorIdentifierKey].copyString();
    for (const std::string& application : entry[kApplicationsKey].strings()) vendor.applications.add(application);
  }
  if (const std::string* text = stored[kAdvertiserIdentifierKey].string())
    table.advertiserIdentifier = UUID::parse(*text);
  return table;
}

// A missing advertising identifier does not count, since propertyList() leaves it out until there
// is one.
bool IdentifierTable::lacksParts(const Dictionary& stored) { return !stored[kVendorsKey].dictionary(); }

Dictionary IdentifierTable::propertyList() const {
  Dictionary entries;
  for (const auto& [name, vendor] : vendors) {
    entries.set(name, Dictionary{{kVendorIdentifierKey, vendor.identifier},
                                 {kApplicationsKey, Value::arrayOf(vendor.applications.inOrder())}});
  }
  Dictionary stored{{kVendorsKey, std::move(entries)}};
  if (advertiserIdentifier) stored.set(kAdvertiserIdentifierKey, advertiserIdentifier->string());
  return stored;
}

}  // namespace quodra
