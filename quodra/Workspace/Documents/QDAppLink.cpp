/*
 * Holds a URL and its target application under a mutex, and compares, hashes, describes and codes
 * the pair. Finding and opening links is not supported: those calls hand Status::Unimplemented to
 * their handler before they return, on the caller's thread. A handler is required for finding and
 * optional for opening.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Workspace/Documents/QDAppLink.h>

namespace quodra {
namespace {

void assertNotInDaemon() {
  QD_ASSERT(!_QDDefaults::sharedInstance().isServer(), "Cannot call this method from within the Quodra daemon.");
}

void refuse(const QDAppLink::OpenHandler& completionHandler) {
  if (completionHandler) completionHandler(fail(Status::Unimplemented));
}

}  // namespace

QD_DEFINE_CODABLE(QDAppLink, Codable);

void QDAppLink::getAppLinksWithURL(const URL&, size_t limit, const LinksHandler& completionHandler) {
  QD_ASSERT(limit > 0, "Invalid parameter not satisfying: %@", "limit > 0");
  QD_ASSERT(completionHandler, "Invalid parameter not satisfying: %@", "completionHandler != nil");
  assertNotInDaemon();
  completionHandler(fail(Status::Unimplemented));
}

void QDAppLink::getAppLinksWithURL(const URL& url, const LinksHandler& completionHandler) {
  // SIZE_MAX stands for no limit, and also meets the check that the limit is above zero.
  getAppLinksWithURL(url, SIZE_MAX, completionHandler);
}

void QDAppLink::getAppLinkWithURL(const URL& url, const LinkHandler& completionHandler) {
  QD_ASSERT(completionHandler, "Invalid parameter not satisfying: %@", "completionHandler != nil");
  // Capturing by reference works because the handler runs before the call returns. The result is a
  // failure in every case, so error() is read without a check.
  getAppLinksWithURL(url, 1, [&](const auto& links) { completionHandler(fail(links.error())); });
}

void QDAppLink::openWithURL(const URL&, const OpenHandler& completionHandler) { refuse(completionHandler); }
void QDAppLink::open(const OpenHandler& completionHandler) const { refuse(completionHandler); }

void QDAppLink::openInWebBrowser(bool inBrowser, const Dictionary& webBrowserState,
                                 const OpenHandler& completionHandler) const {
  openInWebBrowser(inBrowser, kUnknownOpenStrategy, webBrowserState, completionHandler);
}

void QDAppLink::openInWebBrowser(bool, int, const Dictionary&, const OpenHandler& completionHandler) const {
  refuse(completionHandler);
}

void QDAppLink::openInWebBrowser(bool, int, const Dictionary&, const Dictionary&,
                                 const OpenHandler& completionHandler) const {
  refuse(completionHandler);
}

void QDAppLink::setOpenStrategy(int) { assertNotInDaemon(); }

std::optional<URL> QDAppLink::url() const {
  // The getters return copies made under the lock, so a caller's value is unaffected by a later
  // setter.
  const std::lock_guard lock(_mutex);
  return _url;
}

void QDAppLink::setURL(std::optional<URL> url) {
  const std::lock_guard lock(_mutex);
  _url = std::move(url);
}

std::shared_ptr<QDApplicationProxy> QDAppLink::targetApplicationProxy() const {
  const std::lock_guard lock(_mutex);
  return _target;
}

void QDAppLink::setTargetApplicationProxy(std::shared_ptr<QDApplicationProxy> target) {
  const std::lock_guard lock(_mutex);
  _target = std::move(target);
}

// Each accessor locks and unlocks by itself, so the two mutexes are never held together and
// comparing a with b while another thread compares b with a cannot deadlock. A link that lacks
// either part equals only itself.
bool QDAppLink::isEqual(const QDAppLink& other) const {
  if (this == &other) return true;
  const std::optional<URL> address = url();
  const auto target = targetApplicationProxy();
  const auto otherTarget = other.targetApplicationProxy();
  return address && address == other.url() && target && otherTarget && target->isEqual(*otherTarget);
}

size_t QDAppLink::hash() const {
  const std::lock_guard lock(_mutex);
  // A missing part counts as 0. The setters change the hash, so a link must not be altered while a
  // hashed container holds it.
  return (_url ? _url->hash() : 0) ^ (_target ? _target->hash() : 0);
}

std::string QDAppLink::debugDescription() const {
  const std::lock_guard lock(_mutex);
  // Reads the members directly, since url() would lock the mutex a second time.
  return format("<%@ %p> { url = %@, app = %@ }", kClass.name, this, _url,
                _target ? _target->bundleIdentifier() : std::nullopt);
}

QDAppLink::QDAppLink(Decoder& decoder)
    : _url(decoder.decode<URL>("URL")),
      _target(decoder.decodeOrDefault<std::shared_ptr<QDApplicationProxy>>("targetApplicationProxy")) {
  // Both parts are required. If both are missing, the URL is the one reported.
  if (!_url || !_target) decoder.failMissing(_url ? "targetApplicationProxy" : "URL");
}

void QDAppLink::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("URL", url());
  encoder.encode("targetApplicationProxy", targetApplicationProxy());
}

}  // namespace quodra
