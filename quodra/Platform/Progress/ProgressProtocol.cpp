/*
 * Stores progress values as a single tuple, and goes through one list of members for writing and
 * reading alike, so the two cannot disagree on the order.
 */
#include <quodra/Platform/Progress/ProgressProtocol.h>

namespace quodra {
namespace {

// Gives a tuple of references, so assigning to it on reading fills the values themselves. The
// order and types have to match Fields.
template <class Values>
auto fieldsOf(Values& values) {
  return std::tie(values.totalUnitCount, values.completedUnitCount, values.isPausable, values.isCancellable,
                  values.isPrioritizable, values.isPaused, values.isCancelled, values.userInfo);
}

using Fields = std::tuple<int64_t, int64_t, bool, bool, bool, bool, bool, Dictionary>;

}  // namespace

void Coding<ProgressValues>::write(ArchiveWriter& writer, const ProgressValues& values) {
  Coding<Fields>::write(writer, fieldsOf(values));
}

std::optional<ProgressValues> Coding<ProgressValues>::read(const ArchiveItem& item) {
  std::optional<Fields> fields = Coding<Fields>::read(item);
  if (!fields) return std::nullopt;
  ProgressValues values;
  fieldsOf(values) = std::move(*fields);
  return values;
}

}  // namespace quodra
