/*
 * Maps message names to the makers that decode a message's arguments into a block, in a table that
 * copies of an exported object share.
 */
#include <map>
#include <string>

#include <quodra/Platform/Messages/Interface.h>

namespace quodra {

struct ExportedObject::Table {
  std::map<std::string, InvocationMaker, std::less<>> makers;
};

// A table never changes, since copies of this object may be serving from it.
void ExportedObject::add(std::string_view name, InvocationMaker maker) {
  auto table = _table ? std::make_shared<Table>(*_table) : std::make_shared<Table>();
  // A name added twice keeps only the later maker.
  table->makers.insert_or_assign(std::string(name), std::move(maker));
  _table = std::move(table);
}

Result<Block> ExportedObject::makeInvocation(std::string_view name, const Archive& arguments,
                                             std::shared_ptr<Request> request) const {
  if (_table) {
    const auto found = _table->makers.find(name);
    // The maker's own decoding error is passed on; MessageInvalid below means an unknown name or
    // no table.
    if (found != _table->makers.end()) return found->second(_receiver, arguments, std::move(request));
  }
  return fail(PlatformError::MessageInvalid);
}

}  // namespace quodra
