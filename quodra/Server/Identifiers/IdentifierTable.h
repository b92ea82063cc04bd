// The device's identifiers as the identifiers file holds them. A plain value.
#pragma once

#include <map>
#include <set>

#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct IdentifierTable {
  struct Vendor {
    std::optional<std::string> identifier;  // As it is stored, which need not be a UUID.
    std::set<std::string> applications;     // The vendor is forgotten with the last of these.
  };

  // A value of the wrong type counts as absent.
  static IdentifierTable fromPropertyList(const Dictionary& stored);
  Dictionary propertyList() const;

  std::map<std::string, Vendor> vendors;
  std::optional<UUID> advertiserIdentifier;
};

}  // namespace quodra
