#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Records/IconFiles.h>
#include <quodra/Database/Strings.h>

namespace quodra {

IconFiles createIconFiles(QDDatabase& db, const Value& list, const Value& single) {
  if (!list.array()) return {_QDCreateString(db, single, Fold::No)};
  IconFiles icons{};
  size_t count = 0;
  for (const Value& name : *list.array()) {
    icons[count] = _QDCreateString(db, name, Fold::No);
    if (icons[count] && ++count == icons.size()) break;
  }
  return icons;
}

void releaseIconFiles(QDDatabase& db, IconFiles icons) {
  for (size_t slot = 0; slot < icons.size() && icons[slot]; ++slot) releaseString(db, icons[slot]);
}

std::vector<std::string> copyIconFiles(const QDDatabase& db, const IconFiles& icons) {
  std::vector<std::string> names;
  for (size_t slot = 0; slot < icons.size() && icons[slot]; ++slot) {
    if (auto name = copyString(db, icons[slot])) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace quodra
