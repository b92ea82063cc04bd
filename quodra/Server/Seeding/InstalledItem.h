// One item of the installer's list, and the steps with which seeding and synchronising register it. The functions that
// register are writers, as in Database/QDDatabase.h.
#pragma once

#include <optional>
#include <string>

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

  // Made at the first call, since seeding registers most applications by their entries alone. One thread at a time.
  const URL& url() const;

  Dictionary entries;
  std::string type;
  std::string identifier;
  std::string path;

 private:
  InstalledItem(Dictionary entries, std::string type, std::string identifier, std::string path)
      : entries(std::move(entries)), type(std::move(type)), identifier(std::move(identifier)), path(std::move(path)) {}

  mutable std::optional<URL> _url;
};

}  // namespace quodra
