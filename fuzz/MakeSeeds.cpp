// Writes a first corpus for each fuzzer: usage: make-seeds FOLDER. Each gets a subfolder named after it.
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWArray.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Base/TWStore/TWStringBinding.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Ports/Port.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

using namespace quodra;

namespace {

// Set once by main() before the first put(), which builds each path from it.
std::filesystem::path root;

// Writes ROOT/fuzzer/name, making the folder when needed and replacing a seed of the same name. A
// failure ends the program with status 1, so no later seed is written after one that failed.
void put(const char* fuzzer, const char* name, ByteView bytes) {
  const auto folder = root / fuzzer;
  std::filesystem::create_directories(folder);
  FILE* file = std::fopen((folder / name).c_str(), "wb");
  // The result of fclose() counts too, because buffered bytes may reach the disk only then and a
  // full disk would otherwise go unnoticed.
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::perror(name);
    std::exit(1);
  }
}

// Mixes strings, an integer, a fraction, a boolean, raw data and a nested array, so that one
// dictionary takes the encoders through many kinds of value. It is written as both property list
// formats and as an archive.
const Dictionary kInfo{{"RBBundleIdentifier", "com.example.notes"},
                       {"RBBundleVersion", 2},
                       {"Ratio", 0.5},
                       {"Claims", Array{"public.png", true, Data(Bytes{1, 2})}}};

// Returns a copy of the used part of the store, so an image already taken does not change when the
// store grows afterwards.
Bytes image(const _TWStore& store) { return copyBytes(store.forReading().usedBytes()); }

void storeSeeds() {
  const auto store = *TWStoreCreateMutable();
  // Taken before any table is added; the second image comes from the same store once it is filled.
  put("StoreImageFuzzer", "empty", image(*store));
  // The tables are added first and then opened by name further down, so the names in the Add and
  // Init calls must agree. Strings and arrays each take a pair of tables, and the bindings build
  // on both.
  std::ignore = TWStringStoreAddTable(*store, "String");
  std::ignore = TWStoreAddTable(*store, "StringData");
  std::ignore = TWArrayStoreAddTable(*store, "Array");
  std::ignore = TWArrayStoreAddTable(*store, "ArrayData");
  std::ignore = TWStringBindingStoreAddTable(*store, "Binding");
  const TableID records = *TWStoreAddTable(*store, "Record", 8);
  // The text is eight bytes long, matching the 8 given when the table was added.
  const UnitID unit = TWStoreAllocUnitWithData(*store, records, asBytes("a record"));
  const auto strings = *TWStringStoreInit(*store, "String", "StringData");
  const auto arrays = *TWArrayStoreInit(*store, "Array", "ArrayData");
  const auto bindings = *TWStringBindingStoreInit(*store, "Binding", strings, arrays);
  // The same unit stands in the array twice, so the seed also holds a repeated entry. The array is
  // then bound to the string "txt".
  const ArrayID array = *TWArrayCreate(*store, arrays, std::array{unit, unit});
  std::ignore = TWStringBindingSetBindings(*store, bindings, TWCopyStringForCharacters(*store, strings, "txt"), array);
  put("StoreImageFuzzer", "tables", image(*store));
}

// A registry database with nothing in it, and one with an application that declares a type, claims it and is preferred
// for it.
void databaseSeeds() {
  // This changes the shared defaults for the whole process, and comes before the database is
  // created.
  _QDDefaults::sharedInstance().setHasServer(false);
  const auto db = *_QDDatabaseCreate(std::nullopt, 0, *_QDCreateEmptyStore());
  put("DatabaseImageFuzzer", "empty", image(db->store()));

  const auto string = [&](std::string_view text) { return _QDDatabaseCreateStringForRBString(*db, text, Fold::No); };
  QDBundleData bundle;
  bundle._clas = QDBundleClass::Application;
  bundle.identifier = string("com.example.notes");
  // The bundle goes in first because its unit is needed by both the type declaration and the claim
  // below.
  const BundleUnit unit = *_QDBundleAdd(*db, bundle);
  std::ignore = activateBundleBindings(*db, unit);

  const Dictionary declaration{
      {kGXTypeIdentifierKey, "com.example.note"},
      {kGXTypeConformsToKey, Array{"public.text"}},
      {kGXTypeTagSpecificationKey, Dictionary{{kGXTagClassFilenameExtension, "note"}}},
  };
  std::ignore = _GXTypeAddWithDeclarationDictionary(*db, declaration, {}, unit);

  // The order matters: the buffer gathers the bindings, the list is made from the buffer, the
  // claim stores the list, and only then can the list be activated, since that takes the unit the
  // claim was given.
  QDBindingListBuffer buffer(*db);
  std::ignore = _QDBindingListBufferAppend(buffer, QDBindingMapID::TypeIdentifier, "com.example.note");
  QDClaimData claim;
  claim.setRoles(Role::Editor);
  claim.rank = HandlerRank::Owner;
  claim.bundle = unit;
  claim.bindings = *_QDBindingListCreate(buffer);
  const ClaimUnit claimUnit = *_QDClaimAdd(*db, claim);
  std::ignore = _QDBindingListActivate(*db, claim.bindings, claimUnit);
  // The preference names the type and the application by their strings, the same texts that the
  // claim's binding and the bundle use. It covers all roles, although the claim itself is only for
  // an editor.
  std::ignore = QDHandlerPref::SetRoleHandlerForTag(*db, {string("com.example.note"), QDBindingMapID::TypeIdentifier},
                                                    kAllRoles, {string("com.example.notes"), kQDVersionNumberNull});
  put("DatabaseImageFuzzer", "application", image(db->store()));
}

// Sends the message through a real port and reads the raw packet back from the receiving
// descriptor, so the seed holds the bytes as they travel and not a layout rebuilt by hand.
void portSeed(const char* name, PortMessage message) {
  const Port port = *Port::create();
  if (!port.sender.send(std::move(message))) std::exit(1);
  Bytes packet(64 << 10);
  const ssize_t size = recv(port.receiver.descriptor(), packet.data(), packet.size(), 0);
  if (size < 0) std::exit(1);
  // The buffer starts at 65,536 bytes and is cut to what arrived; otherwise the seed would end in
  // a long run of zeros.
  packet.resize(size);
  put("PortMessageFuzzer", name, packet);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];

  put("PropertyListFuzzer", "binary", *writePropertyList(kInfo, PropertyListFormat::Binary));
  put("PropertyListFuzzer", "xml", *writePropertyList(kInfo, PropertyListFormat::XML));
  // Wrapped in a Value because MessageFuzzer decodes its input as a Value as well as an object.
  put("MessageFuzzer", "value", encodeArchive(Value(kInfo))->bytes);
  put("DynamicIdentifierFuzzer", "extension", asBytes("dyn.ah62d4rv4ge80e5pe"));
  put("ExecutableHeaderFuzzer", "thin",
      asBytes("\xcf\xfa\xed\xfe\x07\x00\x00\x01\x03\x00\x00\x00\x02\x00\x00\x00"
              "\x01\x00\x00\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
              "\x1b\x00\x00\x00\x18\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08"
              "\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"));
  storeSeeds();
  databaseSeeds();
  // One event carries a flag and the other none, so the batch shows both forms.
  const file_events::Event events[] = {{"/data/a", file_events::Flag::Modified, 7, 42}, {"/data/b", {}, 8, 0}};
  portSeed("batch", file_events::encodeBatch(events));
  portSeed("copy", file_copier::encodeStart({"/data/a.pdf", "/inbox", "ID", 3}));
  return 0;
}
