// An empty database in a process without a daemon, and short ways to fill it with bundles, types and claims.
#pragma once

#include <quodra/Base/Defaults.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

// What addBundle() copies into a bundle record. Each member has a default, so a test names only
// the facts it is about; with none given, the bundle is an application without flags, container or
// creator, and its version is the null one.
struct BundleFacts {
  BundleFlags flags{};
  ItemFlags itemFlags{};
  QDVersionNumber version = kQDVersionNumberNull;
  OSType creator = 0;
  QDBundleClass bundleClass = QDBundleClass::Application;
  ContainerUnit container{};
};

struct ClaimFacts {
  Roles roles = Role::Editor;
  HandlerRank rank = HandlerRank::Default;
  Flags<ClaimFlag> flags{};
  std::string_view icon{};
  std::string_view delegate{};
};

class SampleDatabase {
 public:
  // Creates the string if need be, so it can change the database, whereas isStored() only looks.
  // Both use Fold::No and so agree on the spelling.
  StringRef string(std::string_view text) { return _QDDatabaseCreateStringForRBString(db, text, Fold::No); }
  bool isStored(std::string_view text) const { return !!_QDDatabaseGetStringForRBString(db, text, Fold::No); }
  // A reference that yields no string reads as "", so this can't tell a null reference from an
  // empty string.
  std::string text(StringRef reference) const { return copyString(db, reference).value_or(""); }

  BundleUnit addBundle(std::string_view identifier, const BundleFacts& facts = {}) {
    QDBundleData record;
    record._clas = facts.bundleClass;
    record._bundleFlags = facts.flags;
    record._itemFlags = facts.itemFlags;
    record._version = facts.version;
    record._qvfCreator = facts.creator;
    record.container = facts.container;
    record.identifier = string(identifier);
    // The record has to be stored first, because its bindings are activated under the unit that
    // storing it returns.
    const BundleUnit unit = must(_QDBundleAdd(db, record));
    must(activateBundleBindings(db, unit));
    return unit;
  }

  ClaimUnit addClaim(BundleUnit bundle, QDBindingMapID map, std::string_view tag, const ClaimFacts& facts = {}) {
    const ClaimUnit unit = storeClaim(bundle, map, tag, facts);
    // The list to activate is read back from the stored claim, since storeClaim() returns only the
    // unit.
    must(_QDBindingListActivate(db, _QDClaimGet(db, unit)->bindings, unit));
    return unit;
  }

  // The claim that addClaim() makes, not yet bound.
  ClaimUnit storeClaim(BundleUnit bundle, QDBindingMapID map, std::string_view tag, const ClaimFacts& facts = {}) {
    QDBindingListBuffer buffer(db);
    // A failed append marks the test as failed but doesn't stop it. The buffer must be filled
    // before _QDBindingListCreate() makes the stored list from it below.
    EXPECT_TRUE(_QDBindingListBufferAppend(buffer, map, tag));
    QDClaimData record;
    record.flags = facts.flags;
    record.rank = facts.rank;
    record.setRoles(facts.roles);
    record.bundle = bundle;
    record.iconFiles[0] = string(facts.icon);
    record.libraryDelegate = string(facts.delegate);
    record.bindings = must(_QDBindingListCreate(buffer));
    return must(_QDClaimAdd(db, record));
  }

  // Parents are given by identifier and needn't be declared yet: a child may come before the type
  // it conforms to. A declaration that is refused ends in must(), so tests of refusals don't go
  // through here.
  TypeUnit declare(std::string_view identifier, const std::vector<std::string>& parents = {},
                   const Value& extensions = {}, Flags<TypeFlag> flags = {}, const Value& mimeTypes = {}) {
    const Dictionary declaration{
        {kGXTypeIdentifierKey, identifier},
        {kGXTypeConformsToKey, Value::arrayOf(parents)},
        {kGXTypeTagSpecificationKey,
         Dictionary{{kGXTagClassFilenameExtension, extensions}, {kGXTagClassMIMEType, mimeTypes}}},
    };
    return must(_GXTypeAddWithDeclarationDictionary(db, declaration, flags, {}));
  }

  void prefer(QDBindingMapID map, std::string_view tag, std::string_view bundle, Roles roles = kAllRoles,
              QDVersionNumber version = kQDVersionNumberNull) {
    must(QDHandlerPref::SetRoleHandlerForTag(db, {string(tag), map}, roles, {string(bundle), version}));
  }

  // What `display(FILE*)` prints.
  template <class Display>
  static std::string printed(Display display) {
    char* characters = nullptr;
    size_t length = 0;
    FILE* stream = open_memstream(&characters, &length);
    display(stream);
    // open_memstream() sets the pointer and the length only on a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller, who frees it after
    // copying.
    std::fclose(stream);
    std::string output(characters, length);
    std::free(characters);
    return output;
  }

  // Must stay above db, which is bound to the database inside it: members are initialised in the
  // order of their declaration.
  QDContext context{openEmptyDatabase()};
  QDDatabase& db = context.db();

 private:
  static std::shared_ptr<QDDatabase> openEmptyDatabase() {
    // Set before the database is created. The defaults are shared by the whole process, so the
    // setting outlasts this object.
    _QDDefaults::sharedInstance().setHasServer(false);
    return must(_QDDatabaseCreate(std::nullopt, 0, must(_QDCreateEmptyStore())));
  }
};

}  // namespace quodra::test
