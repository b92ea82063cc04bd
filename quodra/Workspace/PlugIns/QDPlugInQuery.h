// Questions that are answered with plug-ins: QDKavletProxy objects, in the order of their registration. They are meant
// for a process that may map the database. Any thread may use a query.
//
//   const auto query = QDPlugInQuery::pluginQueryWithQueryDictionary(
//       Dictionary{{"HYExtensionPointName", "com.example.sharing"}, {"Accepts", "?GX-IS:public.png"}});
//   for (const auto& plugIn : QD_TRY(resultsOfQuery<QDKavletProxy>(query))) offer(plugIn);
#pragma once

#include <functional>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>

namespace quodra {

// Keys of a query dictionary that name something other than an entry of the information property list.
namespace plugInQueryKeys {

inline constexpr std::string_view kIdentifier = "HYExtensionIdentifier";
inline constexpr std::string_view kExtensionPointName = "HYExtensionPointName";
inline constexpr std::string_view kUUID = "com.zorvel.uuid";
inline constexpr std::string_view kContainingApplicationPath = "HYExtensionContainingApp";

// With this key, whatever its value, the query is for the plug-ins that either of the first two names exactly, and no
// other key counts.
inline constexpr std::string_view kShouldORIdentifiers = "QDShouldORIdentifiers";

}  // namespace plugInQueryKeys

class QD_EXPORT QDPlugInQuery : public _QDQuery {
 public:
  // Whether to offer a plug-in, given the identifier that it is offered under. It runs in the asking process.
  using Filter = std::function<bool(std::string_view identifier, const Dictionary& entitlements)>;

  // Every plug-in that may be offered: it is not overridden, and its application is installed and not restricted.
  static std::shared_ptr<QDPlugInQuery> pluginQuery();

  // Those of them that match every entry of `query`. A key is looked for among the extension's attributes, and then at
  // the top level. A plug-in's array matches when one of its strings does. The patterns:
  //
  //   false                 the key is missing or false
  //   true                  it is there and not false
  //   "text", "=text"       equal; runs of digits compare by their value, so "2.10" comes after "2.9"
  //   "<>text"              not equal
  //   "<text", "<=text"     less, not greater
  //   ">text", "=>text"     greater, not less
  //   "?GX-CONFORMS:type"   a type that conforms to this one
  //   "?GX-IS:type"         a type to which this one conforms
  //   an array              any of its strings
  static std::shared_ptr<QDPlugInQuery> pluginQueryWithQueryDictionary(std::optional<Dictionary> query,
                                                                       Filter filter = nullptr);

  // These three also find a plug-in that may not be offered.
  static std::shared_ptr<QDPlugInQuery> pluginQueryWithIdentifier(std::string_view identifier);
  // The registration that the UUID names.
  static std::shared_ptr<QDPlugInQuery> pluginQueryWithUUID(const UUID& uuid);
  // By the exact path under which it was registered.
  static std::shared_ptr<QDPlugInQuery> pluginQueryWithURL(URL bundleURL);

  // ---- For the registry itself

  QD_CODABLE;
  QDPlugInQuery() = default;
  explicit QDPlugInQuery(Decoder&) {}
  void encodeWithCoder(Encoder& encoder) const override;

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _shouldCacheResolvedResults() const override { return false; }
};

// Makes the plug-in queries and their results known to the coder.
QD_EXPORT void registerPlugInClasses();

}  // namespace quodra
