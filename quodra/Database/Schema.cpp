/*
 * Builds an empty registry store, and finds the tables of an existing one again.
 * _QDCreateEmptyStore() adds the tables in their stored order and then writes the tag classes as
 * constant strings. _QDSchemaConfigureForStore() checks the header first, then looks the tables up
 * by name and gathers their handles in a QDSchema. Both walk the same lists of names, so an entry
 * added to a list is created and found alike.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/TWStore/TWBindableKeyMap.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Schema.h>

namespace quodra {
namespace {

constexpr std::string_view kHeaderTable = "DB Header";
constexpr std::string_view kStringTable = "String";
constexpr std::string_view kStringDataTable = "StringData";
constexpr std::string_view kArrayTable = "Array";
constexpr std::string_view kArrayDataTable = "ArrayData";
constexpr std::string_view kBindableKeyMapTable = "BindableKeyMap";

// Pairs a table's name with the QDSchema member that receives its handle, so creating and finding
// can share one list.
struct RecordTable {
  std::string_view name;
  TableID QDSchema::*handle;
};

// In three runs, because the maps are created between them.
constexpr RecordTable kTablesBeforeBindings[] = {
    {"Bundle", &QDSchema::bundleTable},
    {"Claim", &QDSchema::claimTable},
    {"Type", &QDSchema::typeTable},
};
constexpr RecordTable kTablesBeforeKeyMap[] = {
    {"HandlerPref", &QDSchema::handlerPrefTable},
    {"Container", &QDSchema::containerTable},
    {"Alias", &QDSchema::aliasTable},
};
constexpr RecordTable kLastTables[] = {
    {"Plugin", &QDSchema::pluginTable},
    {"ExtensionPoint", &QDSchema::extensionPointTable},
    {"BindingList", &QDSchema::bindingListTable},
    {"PropertyList", &QDSchema::propertyListTable},
};

// Stops at the first failure. The new handles are not kept, since findRecordTables() gets them
// again by name.
Result<> addRecordTables(_TWStore& store, std::span<const RecordTable> tables) {
  for (const RecordTable& table : tables) QD_TRY(TWStoreAddTable(store, table.name));
  return {};
}

Result<> findRecordTables(const _TWStore& store, std::span<const RecordTable> tables, QDSchema& schema) {
  for (const RecordTable& table : tables) schema.*table.handle = QD_TRY(TWStoreGetTableWithName(store, table.name));
  return {};
}

Result<> addHeader(_TWStore& store) {
  QDDBHeader header;
  header.reset();
  // The table gets the size of one header, which isCurrentHeader() later demands exactly.
  const TableID table = QD_TRY(TWStoreAddTable(store, kHeaderTable, sizeof header));
  return TWStoreWriteToHeader(store, table, 0, bytesOf(header));
}

// As constants, so that their references never change.
Result<> addTagClasses(_TWStore& store) {
  // Opens both string tables, so they must have been added before this runs.
  const TWStringStore strings = QD_TRY(TWStringStoreInit(store, kStringTable, kStringDataTable));
  for (const QDBindingInfo& info : kQDBindingInfo) {
    if (info.tagClass.empty()) continue;
    // A null reference means that the string could not be stored.
    if (!TWGetConstStringForCharacters(store, strings, info.tagClass)) return fail(Status::OutOfSpace);
  }
  return {};
}

// The size of the table, the size the header gives for itself and the schema version must all
// agree. The order of the tests matters: bytes is dereferenced only once a header has been found
// in it.
bool isCurrentHeader(std::optional<ByteView> bytes) {
  const auto* header = recordIn<QDDBHeader>(bytes);
  return header && bytes->size() == sizeof *header && header->headerSize == sizeof *header &&
         header->schemaVersion == _QDDefaults::currentSchemaVersion();
}

Result<TWStringBindingStore> findBindingMap(const _TWStore& store, const QDSchema& schema, const QDBindingInfo& info) {
  // A null reference is expected for BundleIDBinding, which has no tag class. For ExtensionBinding
  // it means that the store lacks the constant "public.filename-extension", so the store is
  // rejected.
  const StringRef tagClass = TWGetStringForCharacters(store, schema.strings, info.tagClass);
  if (!tagClass && !info.tagClass.empty()) return fail(Status::BadRecord);
  return TWStringBindingStoreInit(store, info.tableName, schema.strings, schema.arrays, tagClass.value,
                                  info.fold == Fold::Yes);
}

}  // namespace

// The order of these steps is the order of the tables in the store, so moving one changes the
// stored format. If a step fails, its status is returned and the half-built store is released.
Result<std::shared_ptr<_TWStore>> _QDCreateEmptyStore() {
  std::shared_ptr<_TWStore> store = QD_TRY(TWStoreCreateMutable());
  QD_TRY(addHeader(*store));
  QD_TRY(TWStringStoreAddTable(*store, kStringTable));
  QD_TRY(TWStoreAddTable(*store, kStringDataTable));
  QD_TRY(TWArrayStoreAddTable(*store, kArrayTable));
  QD_TRY(TWStoreAddTable(*store, kArrayDataTable));
  QD_TRY(addRecordTables(*store, kTablesBeforeBindings));
  for (const QDBindingInfo& info : kQDBindingInfo) QD_TRY(TWStringBindingStoreAddTable(*store, info.tableName));
  QD_TRY(addRecordTables(*store, kTablesBeforeKeyMap));
  QD_TRY(TWBindableKeyMapAddTable(*store, kBindableKeyMapTable));
  QD_TRY(addRecordTables(*store, kLastTables));
  QD_TRY(addTagClasses(*store));
  return store;
}

Result<QDSchema> _QDSchemaConfigureForStore(const _TWStore& store) {
  QDSchema schema;
  // Without its header a store is no registry database at all.
  const Result<TableID> headerTable = TWStoreGetTableWithName(store, kHeaderTable);
  // A missing header table is reported as BadRecord too, unlike the other tables, whose lookup
  // status is passed on.
  if (!headerTable || !isCurrentHeader(TWStoreGetHeader(store, *headerTable))) return fail(Status::BadRecord);
  schema.headerTable = *headerTable;

  // Strings and arrays come first because findBindingMap() reads both from the partly filled
  // schema.
  schema.strings = QD_TRY(TWStringStoreInit(store, kStringTable, kStringDataTable));
  schema.arrays = QD_TRY(TWArrayStoreInit(store, kArrayTable, kArrayDataTable));
  QD_TRY(findRecordTables(store, kTablesBeforeBindings, schema));
  schema.bindableKeyMap = QD_TRY(TWBindableKeyMapInit(store, kBindableKeyMapTable));
  // The index serves both arrays and equals the QDBindingMapID: 1 is Extension, described by
  // ExtensionBinding. The enum and kQDBindingInfo must therefore keep the same order.
  for (size_t map = 0; map < kQDBindingInfo.size(); ++map) {
    schema.bindingMaps[map] = QD_TRY(findBindingMap(store, schema, kQDBindingInfo[map]));
  }
  QD_TRY(findRecordTables(store, kTablesBeforeKeyMap, schema));
  QD_TRY(findRecordTables(store, kLastTables, schema));
  return schema;
}

}  // namespace quodra
