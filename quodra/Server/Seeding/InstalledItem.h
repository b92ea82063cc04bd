// One item of the installer's list, and the steps with which seeding and synchronising register it. The functions that
// register are writers, as in Database/QDDatabase.h.
#pragma once

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct InstalledItem {
  // Nothing for an item without a path or, unless it is a framework, without an identifier.
  static std::optional<InstalledItem> from(const Dictionary& entries);

  // Nothing unless one stands beside this application.
  std::optional<InstalledItem> parallelPlaceholder() const;

  // A caller that knows the plug-in to have no record yet saves a search through all the others.
  enum class Record : bool { MayExist, IsNew };
  Result<> registerAsPlugin(Record record = Record::MayExist) const;

  Dictionary entries;
  std::string type;
  std::string identifier;
  URL url;
};

}  // namespace quodra
