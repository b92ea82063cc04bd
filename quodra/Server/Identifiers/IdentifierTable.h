// The device's identifiers as the identifiers file holds them. A plain value.
#pragma once

#include <map>
#include <set>
#include <vector>

#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct IdentifierTable {
  // The bundle identifiers of a vendor's applications, each once, in the order in which they came; the file keeps
  // that order.
  class Applications {
   public:
    bool contains(std::string_view bundleIdentifier) const { return _index.contains(bundleIdentifier); }
    // False when it is there already.
    bool add(std::string_view bundleIdentifier);
    void remove(std::string_view bundleIdentifier);

    const std::vector<std::string>& inOrder() const { return _inOrder; }
    size_t size() const { return _inOrder.size(); }
    bool empty() const { return _inOrder.empty(); }

   private:
    std::vector<std::string> _inOrder;
    std::set<std::string, std::less<>> _index;
  };

  struct Vendor {
    std::optional<std::string> identifier;  // As it is stored, which need not be a UUID.
    Applications applications;              // The vendor is forgotten with the last of these.
  };

  // A value of the wrong type counts as absent.
  static IdentifierTable fromPropertyList(const Dictionary& stored);
  // Whether `stored` lacks a part that every file has, which a table read from it gains.
  static bool lacksParts(const Dictionary& stored);
  Dictionary propertyList() const;

  std::map<std::string, Vendor> vendors;
  std::optional<UUID> advertiserIdentifier;
};

}  // namespace quodra
