// Something that has a name and an icon: a bundle or a document. A proxy shows what the registry knew when the proxy
// was made, and does not follow later changes. Any thread may use it.
#pragma once

#include <mutex>

#include <quodra/Platform/Core/Lazy.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Query/QueryResult.h>

namespace quodra {

class QDBundleProxy;
struct BoundIcon;

class QD_EXPORT QDResourceProxy : public _QDQueryResult, public std::enable_shared_from_this<QDResourceProxy> {
 public:
  // The name to show, in this process's languages.
  virtual std::optional<std::string> localizedName() const;
  // The same for every proxy of this resource, in any process.
  virtual UUID uniqueIdentifier() const = 0;

  // ---- Icons

  // The icon's bitmap, from the icon cache. A variant stands for a size and a use. Blocks while the icon is made.
  virtual std::optional<Data> iconDataForVariant(int variant, uint32_t options = 0) const;
  // This system draws no icon by style.
  std::optional<Data> iconDataForStyle(std::string_view /*style*/, int /*width*/, int /*height*/,
                                       uint32_t /*options*/) const {
    return std::nullopt;
  }
  // Whether the icon is an application's, drawn as a badge on a document.
  bool boundIconIsBadge() const;
  // The icons that the information property list declares, and the name that they give to the primary one.
  std::optional<Dictionary> iconsDictionary() const;
  std::optional<std::string> primaryIconName() const;

  // There is only one strategy.
  unsigned propertyListCachingStrategy() const { return 0; }
  void setPropertyListCachingStrategy(unsigned) {}

  // ---- For the registry itself

  QD_CODABLE;
  ~QDResourceProxy() override;
  void encodeWithCoder(Encoder& encoder) const override;

  const std::optional<std::string>& _boundApplicationIdentifier() const { return _identifier; }
  const BoundIcon& _boundIcon() const;

  // What a document query notes on an application before it hands the proxy out.
  struct PrivateDocumentIcon {
    std::optional<std::vector<std::string>> names;       // The application's icon files for the document's type.
    std::shared_ptr<const QDBundleProxy> typeIconOwner;  // Never this very proxy: a cycle cannot be coded.
    bool allowOverride = false;  // The icon of the application that opens the document comes first. Not coded.
  };
  const PrivateDocumentIcon& _privateDocumentIcon() const { return _documentIcon; }
  PrivateDocumentIcon& _privateDocumentIcon() { return _documentIcon; }
  std::string _privateDocumentIconNamesAsCacheKey() const;

 protected:
  explicit QDResourceProxy(std::optional<std::string> localizedName,
                           std::optional<std::string> boundApplicationIdentifier = std::nullopt);
  explicit QDResourceProxy(Decoder& decoder);

  // Only before the proxy is shared.
  void _setBoundApplicationIdentifier(std::optional<std::string> identifier) { _identifier = std::move(identifier); }
  void _setBoundIcon(BoundIcon icon);
  // Called on first use, unless one was set.
  virtual BoundIcon makeBoundIcon() const;

  // A name that any thread may fill in late.
  class KeptName {
   public:
    explicit KeptName(std::optional<std::string> name = std::nullopt) : _name(std::move(name)) {}
    std::optional<std::string> get() const;
    // Returns `name`. Nothing is not kept, so that the next caller tries again.
    std::optional<std::string> keep(std::optional<std::string> name) const;

   private:
    mutable std::mutex _mutex;
    mutable std::optional<std::string> _name;
  };
  const KeptName _localizedName;

 private:
  std::optional<std::string> _identifier;
  Lazy<BoundIcon> _bound;
  PrivateDocumentIcon _documentIcon;
};

}  // namespace quodra
