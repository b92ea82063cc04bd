// A document that is to be opened, and the applications that can open it. It is a file, or just a name and a type for
// one that has not arrived yet. Any thread may use a proxy.
//
//   const auto photo = QDDocumentProxy::documentProxyForName("Beach.png", std::nullopt, "image/png");
//   for (const auto& application : QD_TRY(photo->applicationsAvailableForOpening())) offer(application);
//
// Making a proxy looks up the application that would open it, whose icon it then shows; that may block on the daemon.
#pragma once

#include <map>
#include <set>

#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {

class Connection;

// How the document reaches the application.
enum class DocumentOpeningStyle : uint8_t {
  Ordinary = 0,
  Beamlet = 1,  // From a device nearby. The type's parents do not count, and the maker's applications are preferred.
  DragAndDrop = 2,  // Claims of rank "None" count too.
};

class QD_EXPORT QDDocumentProxy final : public QDResourceProxy {
 public:
  using Applications = std::vector<std::shared_ptr<QDApplicationProxy>>;
  using OptionalString = std::optional<std::string>;

  // ---- Describing a document. None is null. `source` is the process that supplies it, by default this one. Device
  // management may keep a managed document from applications that are not managed, and the other way round.

  // A file, whose type comes from its name and, for a folder, from what it is.
  static std::shared_ptr<QDDocumentProxy> documentProxyForURL(const URL& url, bool isContentManaged = false,
                                                              const AuditToken* source = nullptr);
  // A document known by its name and, when given, its type identifier and MIME type, which win over the name's
  // extension.
  static std::shared_ptr<QDDocumentProxy> documentProxyForName(OptionalString name, OptionalString type = std::nullopt,
                                                               OptionalString MIMEType = std::nullopt,
                                                               bool isContentManaged = false,
                                                               const AuditToken* source = nullptr);

  // The document is managed exactly when there is a source.
  static std::shared_ptr<QDDocumentProxy> documentProxyForURL(const URL& url, const AuditToken* managedSource);
  static std::shared_ptr<QDDocumentProxy> documentProxyForName(OptionalString name, OptionalString type,
                                                               OptionalString MIMEType,
                                                               const AuditToken* managedSource);

  // ---- What it was made from

  // Nothing for a proxy made from a name.
  const std::optional<URL>& url() const { return _document.url; }
  // "untitled" when it was given none.
  const std::string& name() const { return _document.name; }
  // As given; typeIdentifier() of the resource is the one worked out.
  const OptionalString& typeIdentifier() const { return _document.typeIdentifier; }
  // As given.
  const OptionalString& MIMEType() const { return _document.MIMEType; }
  // Whether device management governs it, so that only managed applications are offered.
  bool isContentManaged() const { return _document.isContentManaged; }
  // The same question, by another name.
  bool sourceIsManaged() const { return isContentManaged(); }
  // The process that supplies it; the all-zero token for this one.
  const AuditToken& sourceAuditToken() const { return _document.sourceAuditToken; }
  // The same token.
  const AuditToken& managedSourceAuditToken() const { return sourceAuditToken(); }

  // The application in whose container it lies. Only a proxy from another process can know that.
  const OptionalString& containerOwnerApplicationIdentifier() const { return _document.containerOwner; }
  // This system does not tell.
  bool isImageOrVideo() const { return false; }

  // Stands for the name, the two types and whether it is managed.
  UUID uniqueIdentifier() const override;

  // ---- Who can open it, best first, without placeholders and restricted applications. These are refused to a process
  // that may not map the database.

  // For an ordinary opening. Fails when the daemon cannot be asked; a refusal is an empty list, with no error.
  Result<Applications> applicationsAvailableForOpening() const;
  // For a document from a device nearby.
  Result<Applications> applicationsAvailableForOpeningFromBeamlet() const;
  // For a document dropped on an application, with the claims of rank "None" too.
  Result<Applications> applicationsAvailableForOpeningByDraggingAndDropping() const;

  // By the rank of their claim: "Owner", "Default", "Alternate" and "None", or just `ranks`. An application that the
  // user has chosen for the type is listed under every rank.
  Result<std::map<std::string, Applications>> applicationsAvailableForOpeningWithHandlerRanks(
      const std::optional<std::set<std::string>>& ranks = std::nullopt) const;

  // With the flag, the application that declares the type is the last resort. The daemon passes the client for which
  // it chooses, also one that may not map the database: the client hears only the outcome of its open request.
  Result<Applications> applicationsAvailableForOpeningWithTypeDeclarer(bool withTypeDeclarer,
                                                                       DocumentOpeningStyle style,
                                                                       const Connection* peer = nullptr) const;

  // For logs: the name and the types.
  std::string description() const override;
  // For logs: all that the proxy was made from.
  std::string debugDescription() const;

  // ---- For the registry itself

  // A proxy of this document that is bound to the application that opens it; null when there is none.
  std::shared_ptr<QDDocumentProxy> _boundDocumentProxy();

  QD_CODABLE;
  explicit QDDocumentProxy(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  struct Document {
    std::optional<URL> url{};
    std::string name{};
    OptionalString typeIdentifier{};
    OptionalString MIMEType{};
    OptionalString containerOwner{};
    bool isContentManaged = false;
    AuditToken sourceAuditToken{};
  };

  explicit QDDocumentProxy(Document document);
  static std::shared_ptr<QDDocumentProxy> make(Document document, const AuditToken* source);
  std::shared_ptr<const QDDocumentProxy> shared() const;
  void bindTo(const QDApplicationProxy& application);

  const Document _document;
};

}  // namespace quodra
