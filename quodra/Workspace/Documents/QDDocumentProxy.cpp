#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Crypto/NameBasedUUID.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/Documents/DocumentBindingQuery.h>
#include <quodra/Workspace/Documents/Messages.h>
#include <quodra/Workspace/Proxies/BoundIcon.h>

namespace quodra {
namespace {

using Applications = QDDocumentProxy::Applications;

constexpr std::string_view kUntitled = "untitled";

Applications applicationsAmong(const QueryResults& results) {
  Applications applications;
  for (const SharedQueryResult& result : results) {
    if (auto application = std::dynamic_pointer_cast<QDApplicationProxy>(result)) applications.push_back(application);
  }
  return applications;
}

AuditToken decodeAuditToken(Decoder& decoder, std::string_view key) {
  const std::optional<Bytes> bytes = decoder.decode<Bytes>(key);
  if (bytes && bytes->size() == sizeof(AuditToken)) return loadUnaligned<AuditToken>(bytes->data());
  if (bytes) decoder.failCorrupt("The audit token has the wrong length.");
  return {};
}

}  // namespace

QD_DEFINE_CODABLE(QDDocumentProxy, QDResourceProxy);

// ---- Making one

std::shared_ptr<QDDocumentProxy> QDDocumentProxy::documentProxyForURL(const URL& url, bool isContentManaged,
                                                                      const AuditToken* source) {
  const std::string_view name = url.lastPathComponent();
  return make({.url = url, .name = std::string(name.empty() ? kUntitled : name), .isContentManaged = isContentManaged},
              source);
}

std::shared_ptr<QDDocumentProxy> QDDocumentProxy::documentProxyForName(OptionalString name, OptionalString type,
                                                                       OptionalString MIMEType, bool isContentManaged,
                                                                       const AuditToken* source) {
  return make({.name = std::move(name).value_or(std::string(kUntitled)),
               .typeIdentifier = std::move(type),
               .MIMEType = std::move(MIMEType),
               .isContentManaged = isContentManaged},
              source);
}

std::shared_ptr<QDDocumentProxy> QDDocumentProxy::documentProxyForURL(const URL& url, const AuditToken* managedSource) {
  return documentProxyForURL(url, managedSource != nullptr, managedSource);
}

std::shared_ptr<QDDocumentProxy> QDDocumentProxy::documentProxyForName(OptionalString name, OptionalString type,
                                                                       OptionalString MIMEType,
                                                                       const AuditToken* managedSource) {
  return documentProxyForName(std::move(name), std::move(type), std::move(MIMEType), managedSource != nullptr,
                              managedSource);
}

std::shared_ptr<QDDocumentProxy> QDDocumentProxy::make(Document document, const AuditToken* source) {
  if (!source) source = _QDGetAuditTokenForSelf();
  if (source) document.sourceAuditToken = *source;

  const std::shared_ptr<QDDocumentProxy> unbound(new QDDocumentProxy(std::move(document)));
  const std::shared_ptr<QDDocumentProxy> bound = unbound->_boundDocumentProxy();
  return bound ? bound : unbound;
}

QDDocumentProxy::QDDocumentProxy(Document document) : QDResourceProxy(document.name), _document(std::move(document)) {}

QDDocumentProxy::QDDocumentProxy(Decoder& decoder)
    : QDResourceProxy(decoder),
      _document{
          .url = decoder.decode<URL>("URL"),
          .name = decoder.decode<std::string>("name").value_or(std::string(kUntitled)),
          .typeIdentifier = decoder.decode<std::string>("typeIdentifier"),
          .MIMEType = decoder.decode<std::string>("MIMEType"),
          .containerOwner = decoder.decode<std::string>("containerOwner"),
          .isContentManaged = decoder.decodeOrDefault<bool>("contentManaged"),
          .sourceAuditToken = decodeAuditToken(decoder, "sourceAuditToken"),
      } {}

void QDDocumentProxy::encodeWithCoder(Encoder& encoder) const {
  QDResourceProxy::encodeWithCoder(encoder);
  encoder.encode("URL", _document.url);
  encoder.encode("name", _document.name);
  encoder.encode("typeIdentifier", _document.typeIdentifier);
  encoder.encode("MIMEType", _document.MIMEType);
  encoder.encode("containerOwner", _document.containerOwner);
  encoder.encode("contentManaged", _document.isContentManaged);
  encoder.encode("sourceAuditToken", copyBytes(bytesOf(_document.sourceAuditToken)));
}

std::shared_ptr<const QDDocumentProxy> QDDocumentProxy::shared() const {
  return std::static_pointer_cast<const QDDocumentProxy>(shared_from_this());
}

// ---- Binding

// Binds a copy, since other threads may be reading this proxy.
std::shared_ptr<QDDocumentProxy> QDDocumentProxy::_boundDocumentProxy() {
  const auto self = std::static_pointer_cast<QDDocumentProxy>(shared_from_this());
  if (_boundApplicationIdentifier()) return self;
  if (!_QDCurrentProcessMayMapDatabase()) {
    return _QDDReadService.call(messages::bindDocumentProxy, self).value_or(nullptr);
  }

  const auto applications = applicationsAvailableForOpeningWithTypeDeclarer(true, DocumentOpeningStyle::Ordinary);
  if (!applications || applications->empty()) return nullptr;
  const std::shared_ptr<QDDocumentProxy> bound(new QDDocumentProxy(_document));
  bound->bindTo(*applications->front());
  return bound;
}

void QDDocumentProxy::bindTo(const QDApplicationProxy& application) {
  const BoundIcon& ownIcon = application._boundIcon();
  const PrivateDocumentIcon& documentIcon = application._privateDocumentIcon();

  BoundIcon icon{.containerURL = application.containerURL(),
                 .resourcesDirectoryURL = ownIcon.resourcesDirectoryURL,
                 .typeIconOwner = documentIcon.typeIconOwner};
  if (documentIcon.names && !documentIcon.names->empty()) {
    icon.fileNames = *documentIcon.names;
  } else {
    icon.fileNames = ownIcon.fileNames;
    icon.iconsDictionary = ownIcon.iconsDictionary;
    icon.isBadge = true;
  }
  _setBoundApplicationIdentifier(application.applicationIdentifier());
  _setBoundIcon(std::move(icon));
}

// ---- Who can open it

Result<Applications> QDDocumentProxy::applicationsAvailableForOpening() const {
  return applicationsAvailableForOpeningWithTypeDeclarer(false, DocumentOpeningStyle::Ordinary);
}

Result<Applications> QDDocumentProxy::applicationsAvailableForOpeningFromBeamlet() const {
  return applicationsAvailableForOpeningWithTypeDeclarer(false, DocumentOpeningStyle::Beamlet);
}

Result<Applications> QDDocumentProxy::applicationsAvailableForOpeningByDraggingAndDropping() const {
  return applicationsAvailableForOpeningWithTypeDeclarer(false, DocumentOpeningStyle::DragAndDrop);
}

Result<Applications> QDDocumentProxy::applicationsAvailableForOpeningWithTypeDeclarer(bool withTypeDeclarer,
                                                                                      DocumentOpeningStyle style,
                                                                                      const Connection* peer) const {
  const auto query = std::make_shared<_QDDocumentProxyBindingQuery>(shared(), withTypeDeclarer, style, std::nullopt);
  query->setRequester(peer);
  const SharedQuery queries[] = {query};
  const auto answers = _QDQueryContext::defaultContext().resolveQueries(queries);
  if (answers) return answers->front() ? applicationsAmong(*answers->front()) : Applications();
  QD_LOG_NOTICE(kDefaultLog, "Could not find apps for %@: %@.", description(), answers.error());
  return fail(answers.error());
}

Result<std::map<std::string, Applications>> QDDocumentProxy::applicationsAvailableForOpeningWithHandlerRanks(
    const std::optional<std::set<std::string>>& ranks) const {
  const std::set<std::string> wanted = ranks ? *ranks : _QDCopyAllHandlerRankStrings();
  std::vector<SharedQuery> queries;
  for (const std::string& rank : wanted) {
    queries.push_back(
        std::make_shared<_QDDocumentProxyBindingQuery>(shared(), false, DocumentOpeningStyle::Ordinary, rank));
  }

  const auto answers = _QDQueryContext::defaultContext().resolveQueries(queries);
  if (!answers) {
    QD_LOG_NOTICE(kDefaultLog, "Could not find apps for %@ (ranks %@): %@.", description(), join(wanted, ", "),
                  answers.error());
    return fail(answers.error());
  }
  // A rank that was not answered is not there.
  std::map<std::string, Applications> byRank;
  auto answer = answers->begin();
  for (const std::string& rank : wanted) {
    if (const std::optional<QueryResults>& results = *answer++) byRank.emplace(rank, applicationsAmong(*results));
  }
  return byRank;
}

// ---- Identity and text

UUID QDDocumentProxy::uniqueIdentifier() const {
  const std::string key =
      name() + typeIdentifier().value_or("") + MIMEType().value_or("") + static_cast<char>(isContentManaged());
  return nameBasedUUID(asBytes(key));
}

std::string QDDocumentProxy::description() const {
  return format("QDDocumentProxy: Name=%@ GXI=%@ MIMEType=%@", localizedName(), typeIdentifier(), MIMEType());
}

std::string QDDocumentProxy::debugDescription() const {
  return format("<%@ %p> { URL: %@, Name: %@, GXI: %@, MIMEType: %@, isContentManaged: %s, sourceAuditToken: %@ }",
                kClass.name, this, url(), name(), typeIdentifier(), MIMEType(), isContentManaged() ? "yes" : "no",
                Value(copyBytes(bytesOf(sourceAuditToken()))));
}

}  // namespace quodra
