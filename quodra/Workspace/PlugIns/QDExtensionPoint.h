// A registered extension point: a named interface that plug-ins serve. Any thread may use one.
#pragma once

#include <quodra/Query/Query.h>

namespace quodra {

class Bundle;

class QD_EXPORT QDExtensionPoint final : public _QDQueryResult {
 public:
  // The highest version that is registered, or null.
  static std::shared_ptr<QDExtensionPoint> extensionPointForIdentifier(std::string_view identifier);

  // The extension point that this process serves, if it is a plug-in.
  static std::optional<std::string> identifierForCurrentProcess();

  const std::string& identifier() const { return _identifier; }
  const std::optional<std::string>& name() const { return _name; }
  const std::optional<std::string>& version() const { return _version; }
  // What it adds to the information property list of each of its plug-ins.
  const Dictionary& sdkEntry() const { return _sdkEntry.entries(); }

  std::string description() const override;

  // ---- For the registry itself

  static std::optional<std::string> identifierForBundle(const Bundle& bundle);

  QD_CODABLE;
  QDExtensionPoint(std::string identifier, Value sdkEntry);
  explicit QDExtensionPoint(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  const std::string _identifier;
  const std::optional<std::string> _name;
  const std::optional<std::string> _version;
  const Value _sdkEntry;
};

// Is answered with one QDExtensionPoint, or fails with Status::RegistrationRefused when none has the identifier.
class QD_EXPORT QDExtensionPointQuery final : public _QDQuery {
 public:
  // The version plays no part in the lookup.
  static std::shared_ptr<QDExtensionPointQuery> extensionPointQueryForIdentifier(
      std::string_view identifier, std::optional<std::string> version = std::nullopt);

  const std::optional<std::string>& identifier() const { return _identifier; }
  const std::optional<std::string>& version() const { return _version; }

  // ---- For the registry itself

  QD_CODABLE;
  QDExtensionPointQuery(std::string identifier, std::optional<std::string> version)
      : _identifier(std::move(identifier)), _version(std::move(version)) {}
  explicit QDExtensionPointQuery(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  Result<> _enumerateWithParlonConnection(const Connection* peer, QueryYield yield) const override;
  bool _shouldCacheResolvedResults() const override { return false; }

 private:
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override;

  const std::optional<std::string> _identifier;
  const std::optional<std::string> _version;
};

}  // namespace quodra
