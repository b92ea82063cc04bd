// A link from a web address to the application that claims it. This system has no such links: every lookup and every
// opening fails with Status::Unimplemented, and calls its handler before it returns. The class is here so that programs
// that ask for links work unchanged. Any thread may use it; the daemon must not.
#pragma once

#include <functional>

#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {

class QD_EXPORT QDAppLink final : public Codable {
 public:
  using LinksHandler = std::function<void(Result<std::vector<std::shared_ptr<QDAppLink>>>)>;
  using LinkHandler = std::function<void(Result<std::shared_ptr<QDAppLink>>)>;
  using OpenHandler = std::function<void(Result<>)>;

  static constexpr int kUnknownOpenStrategy = -1;

  // ---- Finding links. The handler is required, and the limit has to be positive.

  static void getAppLinksWithURL(const URL& url, size_t limit, const LinksHandler& completionHandler);
  static void getAppLinksWithURL(const URL& url, const LinksHandler& completionHandler);
  static void getAppLinkWithURL(const URL& url, const LinkHandler& completionHandler);

  // ---- Opening them. The handler may be null.

  static void openWithURL(const URL& url, const OpenHandler& completionHandler);
  void open(const OpenHandler& completionHandler) const;
  void openInWebBrowser(bool inBrowser, const Dictionary& webBrowserState, const OpenHandler& completionHandler) const;
  void openInWebBrowser(bool inBrowser, int openStrategy, const Dictionary& webBrowserState,
                        const OpenHandler& completionHandler) const;
  void openInWebBrowser(bool inBrowser, int openStrategy, const Dictionary& webBrowserState,
                        const Dictionary& configuration, const OpenHandler& completionHandler) const;

  int openStrategy() const { return kUnknownOpenStrategy; }
  void setOpenStrategy(int strategy);

  // ---- The link itself

  QDAppLink() = default;

  std::optional<URL> url() const;
  void setURL(std::optional<URL> url);
  std::shared_ptr<QDApplicationProxy> targetApplicationProxy() const;
  void setTargetApplicationProxy(std::shared_ptr<QDApplicationProxy> target);

  // By URL and target. A link that lacks either is equal only to itself, and cannot be decoded.
  bool isEqual(const QDAppLink& other) const;
  size_t hash() const;
  std::string debugDescription() const;

  QD_CODABLE;
  explicit QDAppLink(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  mutable std::mutex _mutex;
  std::optional<URL> _url;
  std::shared_ptr<QDApplicationProxy> _target;
};

}  // namespace quodra
