/*
 * Decides which application opens a URL, a document or a user activity, and launches it through
 * _QDVistrelCall. Open requests move to a concurrent queue, where a document first gets its
 * application from performForDocument(), while another URL goes straight on. Both then run an
 * OpenPass, which checks the request and either launches at once or has the document copied into
 * the application's inbox and launches with the copy. In a pass, _done marks that the completion
 * was called or that a later step has taken it over. Applications and activities opened by
 * identifier skip the pass and share _QDServer_OpenApplicationCommon().
 */
#include <vector>

#include <quodra/Base/Entitlements.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Services/Service.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceKeys.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Messages/Admission.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Date.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Server/Opening/AudioPluginURL.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/InboxShares.h>
#include <quodra/Server/Opening/OpenOperation.h>
#include <quodra/Server/Opening/SchemeApproval.h>
#include <quodra/Server/Opening/VistrelCall.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>
#include <quodra/Workspace/Functions/RoleHandlers.h>
#include <quodra/Workspace/Opening/Messages.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/URLs/QDCanOpenURLManager.h>
#include <quodra/Workspace/URLs/SchemeClaims.h>
#include <quodra/Workspace/URLs/URLOverrides.h>

namespace quodra {

namespace {

using Applications = QDDocumentProxy::Applications;

constexpr std::string_view kSearchScheme = "search";
// What the daemon keeps open while a document is handed over: the document, the copier's port and the session's.
constexpr size_t kHandoverDescriptors = 3;

// Each value is a bit of its own, so that flags can be joined: a user activity passes 1 and 4
// together.
enum class OpenApplicationFlag : uint32_t {
  RememberForBounceback = 1,
  DoNotAttachConnection = 2,
  BlockUntilComplete = 4,
};
QD_FLAGS(OpenApplicationFlag);
using OpenApplicationFlags = Flags<OpenApplicationFlag>;

bool hasScheme(const URL& url, std::string_view scheme) { return url.hasScheme(scheme); }

// A boolean option counts only as a number, a string option only as a string.
bool booleanOption(const std::optional<Dictionary>& dictionary, std::string_view key) {
  // Both tests are needed: the string "1" fails the first and the number 0 fails the second.
  return dictionary && (*dictionary)[key].isNumber() && (*dictionary)[key].isTrue();
}
std::optional<std::string> stringOption(const std::optional<Dictionary>& dictionary, std::string_view key) {
  const std::string* text = dictionary ? (*dictionary)[key].string() : nullptr;
  return text ? std::optional(*text) : std::nullopt;
}
// From the options when the value qualifies there, else from the user information.
std::optional<std::string> stringOption(const OpenRequest& request, std::string_view key) {
  std::optional<std::string> text = stringOption(request.options, key);
  return text ? text : stringOption(request.userInfo, key);
}
// A number in the options decides even when it is 0: with 0 there and 1 in the user information
// the answer is false. The user information is asked only when the options hold no number under
// the key.
bool booleanOption(const OpenRequest& request, std::string_view key) {
  const auto qualifies = [&](const std::optional<Dictionary>& dictionary) {
    return dictionary && (*dictionary)[key].isNumber();
  };
  if (qualifies(request.options)) return (*request.options)[key].isTrue();
  return booleanOption(request.userInfo, key);
}

// Null for a request without a connection. The pointer is borrowed from the request and must not
// outlive it.
const Connection* peerOf(const OpenRequest& request) { return request.connection.get(); }

bool containsApplication(const Applications& applications, const QDApplicationProxy& target) {
  // Compared by identifier, because two proxies for the same application need not be the same
  // object.
  return std::any_of(applications.begin(), applications.end(),
                     [&](const auto& candidate) { return candidate->bundleIdentifier() == target.bundleIdentifier(); });
}

// A missing document and a failed lookup both give an empty list, which callers treat as no
// application claiming it.
Applications candidatesFor(const std::shared_ptr<QDDocumentProxy>& document, const OpenRequest& request) {
  if (!document) return {};
  return document
      ->applicationsAvailableForOpeningWithTypeDeclarer(false, DocumentOpeningStyle::Ordinary, peerOf(request))
      .value_or(Applications());
}

// The launch options for a request: the caller's, without the launcher's own keys, and with the payload options
// naming the application that asked, which only an entitled peer may name for itself.
Dictionary _QDGetOptionsDictionaryContainingSourceApplication(const Connection* connection,
                                                              const std::optional<Dictionary>& action,
                                                              const std::optional<Dictionary>& options) {
  Dictionary launchOptions = options.value_or(Dictionary());
  // Taken out of the caller's options, so that the URL and the action launched with are those the
  // daemon sets itself.
  launchOptions.erase(kLaunchOptionPayloadURL);
  launchOptions.erase(kLaunchOptionActions);
  if (action) launchOptions.set(kLaunchOptionActions, Array{*action});

  // A value that is not a dictionary is treated like a missing one and is replaced by the
  // dictionary stored below.
  const Dictionary* given = launchOptions[QDOpenApplicationPayloadOptionsKey].dictionary();
  Dictionary payloadOptions = given ? *given : Dictionary();
  // Without a connection a name already in the options is left as it is. With one, a name given by
  // a peer lacking the entitlement is replaced by the peer's own identifier, and so is a missing
  // name.
  if (connection) {
    const bool named = payloadOptions.contains(kSourceApplicationPayloadKey);
    if (!named || !_QDCheckEntitlementForParlonConnection(connection, kQDCanSpecifySourceApplicationEntitlement)) {
      payloadOptions.erase(kSourceApplicationPayloadKey);
      payloadOptions.set(kSourceApplicationPayloadKey, _QDCopyBundleIdentifierForParlonConnection(connection));
    }
  }
  // Set even when the dictionary is empty: launch() reads it back and dereferences it without a
  // test.
  launchOptions.set(QDOpenApplicationPayloadOptionsKey, std::move(payloadOptions));
  return launchOptions;
}

// The application that opens documents of the declared type in all roles.
bool takeBoolean(Dictionary& dictionary, std::string_view key) {
  // Read before the erase. The key is removed so that it does not travel on to the launcher with
  // the other options.
  const bool value = dictionary[key].isTrue();
  dictionary.erase(key);
  return value;
}

// One pass of an open request. The completion is called once, by the first of finish() or fail().
class OpenPass : public std::enable_shared_from_this<OpenPass> {
 public:
  // A pass must be owned by a shared_ptr, since the hand-over keeps it alive through
  // shared_from_this(). `makeDefault` matters for files only.
  OpenPass(OpenRequest request, std::optional<std::string> target, bool makeDefault, OpenCompletion completion)
      : _request(std::move(request)),
        _target(std::move(target)),
        _makeDefault(makeDefault),
        _completion(std::move(completion)) {}

  // The first step either settles the pass, by failing, finishing or starting a copy, and sets
  // _done, or it leaves _done false, which means that _request and _target are ready to launch.
  void perform() {
    _QDAssertRunningInServer();
    _request.url.isFileURL() ? performForFile() : performForURL();
    if (!_done) launch();
  }

 private:
  // Only the first outcome is reported, and _done is set before the completion runs. The free
  // function needs its full name here, because this member hides it.
  void fail(Error error) {
    if (_done) return;
    _done = true;
    _completion(::quodra::fail(std::move(error)));
  }
  void finish() {
    if (_done) return;
    _done = true;
    _completion({});
  }

  // The caller must ask for it and also be entitled to it. Only the options are looked at, so the
  // same key in the user information has no effect.
  bool admitsSensitiveURL() const {
    return booleanOption(_request.options, kQDOpenSensitiveURLOption) &&
           _QDCheckOpenSensitiveURLForParlonConnection(peerOf(_request), _request.url.string());
  }

  void performForURL() {
    URL& url = _request.url;
    if (hasScheme(url, kSearchScheme)) {
      if (!admitsSensitiveURL()) {
        QD_LOG_NOTICE(kDefaultLog, "The 'search:' scheme requires the com.zorvel.vistrel.opensensitiveurl entitlement");
        return fail(makeError(Errno::NotPermitted));
      }
      _target = url.host();
      return;
    }
    // Handled without launching an application, so the pass ends here with success.
    if (hasScheme(url, kAudioPluginScheme)) {
      _QDAudioPluginURLOpen(url);
      return finish();
    }
    // `url` refers to the request's own URL, so the opener lookup, the check for private schemes
    // and the launch below all work with the replacement.
    if (!booleanOption(_request.options, QDDisableURLOverrides)) {
      if (std::optional<URL> override = _QDServer_GetURLOverrideForURL(url)) url = std::move(*override);
    }
    // An application named in the request is kept. If there is none and no opener is found,
    // _target stays empty and launch() answers NotSupported.
    if (!_target) {
      const std::shared_ptr<QDApplicationProxy> opener =
          QDApplicationWorkspace::defaultWorkspace().applicationForOpeningResource(url);
      if (opener) _target = opener->bundleIdentifier();
    }
    // Checked after the override, on the URL that will be sent, and for a named application as
    // well as a found one.
    if (url.scheme() &&
        _QDCanOpenURLManager::sharedManager().schemeTypeOfScheme(*url.scheme()) == SchemeType::Private) {
      if (!admitsSensitiveURL()) return fail(makeError(Errno::NotPermitted));
    }
  }

  // Opens the document as the peer, then chooses between two ways. Either it returns with _done
  // false and perform() launches with the resolved path, or it starts a copy, sets _done and
  // leaves the rest to afterHandover().
  void performForFile() {
    const std::shared_ptr<QDApplicationProxy> target =
        _target ? QDApplicationProxy::applicationProxyForIdentifier(*_target) : nullptr;
    // Held in a local because `reader` refers into it when the request has no connection and the
    // daemon reads as itself.
    const ProcessIdentity::Pointer current = ProcessIdentity::current();
    const ProcessIdentity& reader = _request.connection ? _request.connection->peer() : *current;
    // The application would read a path handed on later, with its own rights, after another user may have put
    // something else there. So her document reaches it only as a copy that the copier makes as her.
    const bool isOtherUser = !isTrustedUser(reader.credentials().user);
    // A file provider takes the place of a copy further down, so another user's is not even read:
    // her documents are copied in every case.
    const std::optional<std::string> fileProvider =
        isOtherUser ? std::nullopt : stringOption(_request, QDFileProviderStringKey);
    const bool requireInPlace = booleanOption(_request, QDRequireOpenInPlaceKey);
    // Without the entitlement the wish to move is dropped and the document is copied instead; the
    // opening does not fail for it.
    const bool move = booleanOption(_request, QDMoveDocumentOnOpenKey) &&
                      _QDCheckEntitlementForParlonConnection(peerOf(_request), kQDMoveDocumentOnOpenEntitlement);

    // An unknown application fails here too, since nothing shows that it could open the document
    // in place.
    if (requireInPlace && (!target || !target->supportsOpenInPlace())) {
      QD_LOG_NOTICE(kDefaultLog, "Document %@ requires open-in-place but target (%@) does not support it.",
                    _request.url, _target);
      return fail(makeError(Errno::NotSupported));
    }

    // The path is resolved once, for the peer's user and sandbox together, and only the resolved one is used.
    Result<OpenedFile> opened = reader.open(_request.url.path(), FileAccess::Read);
    if (!opened) {
      QD_LOG_NOTICE(kDefaultLog, "pid %i does not have read access to document %@ in order to open it in target %@.",
                    reader.processID(), _request.url, _target);
      return fail(makeError(Errno::NotPermitted));
    }
    // From here on the container test, the copier and the launch use the path that was opened, not
    // the one that was asked for.
    _request.url = URL::file(opened->path);

    const std::optional<URL>& container = target ? target->dataContainerURL() : std::nullopt;
    // For a trusted user there is no copy when a file provider is given or when the document
    // already lies in the application's own container. A document elsewhere is copied, and so is
    // one whose application has no container.
    const bool needsCopy =
        isOtherUser || (!fileProvider && !(container && isPathInsideDirectory(opened->path, container->path())));
    // Kept for launch(), which runs after this only when nothing is copied.
    _fileProvider = fileProvider;
    _requireInPlace = requireInPlace;

    if (_target && _makeDefault) proposeDefaultHandler();
    if (!needsCopy) {
      QD_LOG_NOTICE(kDefaultLog, "Not copying %@ to Inbox for %@", _request.url, _target);
      return;
    }
    // A copy needs a place to go, so a missing application or one without an inbox ends the pass.
    const std::optional<URL> inbox = _target ? _QDGetInboxURLForAppIdentifier(*_target) : std::nullopt;
    if (!inbox) return fail(makeError(Errno::NotSupported));
    // The copier copies the very file that was judged, and for another user no more of it than her share holds.
    BGLReader copier(reader.credentials(), std::make_shared<const FileDescriptor>(std::move(opened->descriptor)));
    std::optional<InboxShares::Reservation> share;
    std::vector<Admission> descriptors;
    if (isOtherUser) {
      // Like her connections, what is kept open for her counts against them.
      while (descriptors.size() < kHandoverDescriptors) {
        // One admission for each descriptor, so three for a hand-over. A refusal at any of them
        // fails the opening before room is reserved or the copier started.
        Admission admission = admitConnection(reader);
        if (!admission) return fail(makeError(Errno::QuotaExceeded));
        descriptors.push_back(std::move(admission));
      }
      // Measured through the descriptor that is handed to the copier, so the room is reserved for
      // the same file even if the path has come to name another.
      Result<InboxShares::Reservation> held = reserveShare(reader.credentials().user, copier.source->get());
      if (!held) return fail(held.error());
      // The copier's allowance is the room that was reserved: a document of 3 files and 150 bytes
      // allows just that much.
      copier.allowance = CopyAllowance{held->size().files, held->size().bytes};
      share.emplace(std::move(*held));
    }
    // Set before the copier starts, since perform() would otherwise go on to launch with the
    // document itself. From here fail() and finish() do nothing, so the outcome must go through
    // afterHandover().
    _done = true;
    _QDCopyOrMoveFileResource(
        _request.url, _request.documentIdentifier, *inbox, move, std::move(copier),
        [pass = shared_from_this(), share = std::move(share), descriptors = std::move(descriptors)](
            std::optional<URL> copy, std::optional<Error> error) mutable {
          // The callback owns the reservation. If the copy failed, the reservation is not
          // recorded, and its room is given back when the callback is destroyed.
          if (copy && share) {
            if (Result<> kept = InboxShares::shared().record(std::move(*share), copy->path()); !kept) {
              QD_LOG_NOTICE(kDefaultLog, "Removed %@ from Inbox for %@: %@", *copy, pass->_target, kept.error());
              // record() has already removed the copy from the inbox. Clearing it here makes
              // afterHandover() report the error and not launch with a file that is gone.
              copy.reset();
              error = kept.error();
            }
          }
          pass->afterHandover(std::move(copy), std::move(error));
        });
  }

  // Another user's copies stay in the owner's applications until they take them, so she may have only so many there,
  // and only a few on their way at once.
  Result<InboxShares::Reservation> reserveShare(uid_t user, int document) const {
    // A document that cannot be measured never reaches reserve(). Its error takes the same way out
    // as a refused share and is logged with it.
    Result<InboxShares::Reservation> held =
        measureItem(document).and_then([&](InboxUsage size) { return InboxShares::shared().reserve(user, size); });
    if (!held)
      QD_LOG_NOTICE(kDefaultLog, "Not copying %@ to Inbox for %@ for user %i: %@", _request.url, _target, user,
                    held.error());
    return held;
  }

  // The modify service has the last word, and the opening does not wait for it.
  void proposeDefaultHandler() const {
    const Result<Value> type = resourceValue(_request.url, HYURLTypeIdentifierKey);
    const std::string* typeIdentifier = type ? type->string() : nullptr;
    // Without a known type there is nothing to propose, and the opening goes on regardless.
    if (!typeIdentifier) return;
    const std::optional<std::string> current = QDCopyDefaultRoleHandlerForContentType(*typeIdentifier, kAllRoles);
    // Spares the call when the application is the handler already; identifiers are compared
    // without regard to case.
    if (current && equalIgnoringCase(*current, *_target)) return;
    // The reply captures nothing of the pass, which may be gone by the time it arrives.
    _QDDModifyService.callAsync(messages::setHandlerForContentType, *_target, kQDVersionNumberNull, kAllRoles,
                                *typeIdentifier, [](Result<> changed) {
                                  if (!changed)
                                    QD_LOG_ERROR(kDefaultLog, "Failed to set default handler: %@", changed.error());
                                });
  }

  // Launches with _request.url as it stands, for URLs and for documents that need no copy. Copied
  // documents are launched by afterHandover().
  void launch() {
    if (!_target) return fail(makeError(Errno::NotSupported));
    _QDSchemeApprovalRememberForBouncebackCheck(peerOf(_request), *_target);

    Dictionary launchOptions =
        _QDGetOptionsDictionaryContainingSourceApplication(peerOf(_request), std::nullopt, _request.options);
    Dictionary payload = _request.userInfo.value_or(Dictionary());
    launchOptions.set(kLaunchOptionPayloadURL, _request.url);
    // The referrer is read and then removed for files as well as URLs. It comes back only below,
    // in the payload of a URL's application that is entitled to it.
    const std::optional<std::string> referrer = stringOption(launchOptions, QDReferrerURLKey);
    launchOptions.erase(QDReferrerURLKey);

    const bool isFile = _request.url.isFileURL();
    if (isFile) {
      // The provider and the in-place demand move into the payload options, wherever the request
      // had them. They are erased from the payload so that the annotation does not repeat them.
      if (_fileProvider) {
        Dictionary payloadOptions = *launchOptions[QDOpenApplicationPayloadOptionsKey].dictionary();
        payloadOptions.set(QDFileProviderStringKey, *_fileProvider);
        payloadOptions.set(QDRequireOpenInPlaceKey, _requireInPlace);
        launchOptions.set(QDOpenApplicationPayloadOptionsKey, std::move(payloadOptions));
        launchOptions.set(kLaunchOptionDocumentOpen, true);
        payload.erase(QDFileProviderStringKey);
        payload.erase(QDRequireOpenInPlaceKey);
      }
      launchOptions.set(kLaunchOptionActivateSuspended, false);
    } else {
      if (referrer && targetReceivesReferrer()) payload.set(QDReferrerURLKey, *referrer);
      // takeBoolean() stands first so that the key leaves the launch options even when the target
      // is no web browser. In the other order it would stay for such targets.
      if (takeBoolean(launchOptions, QDDisableURLOverrides) && _QDBundleIdentifierIsWebBrowser(*_target))
        payload.set(QDDisableURLOverrides, true);
    }
    if (!payload.empty()) launchOptions.set(kLaunchOptionPayloadAnnotation, std::move(payload));

    _QDVistrelCall call;
    // Must come before the options are moved into the call, both to read the key and to keep it
    // out of what is sent.
    call.setCallCompletionHandlerWhenFullyComplete(takeBoolean(launchOptions, QDBlockUntilCompleteKey));
    call.setApplicationIdentifier(*_target);
    call.setLaunchOptions(std::move(launchOptions));
    // A document opened where it lies, without a file provider, is launched without the caller's
    // connection.
    if (!isFile || _fileProvider) call.setClientParlonConnection(_request.connection);
    // The completion is moved away in the next step, so a later fail() must not try to call it.
    _done = true;
    call.callWithCompletionHandler(std::move(_completion));
  }

  bool targetReceivesReferrer() const {
    // An application that is not known, or that has no entitlements, does not receive the
    // referrer.
    const std::shared_ptr<QDApplicationProxy> target = QDApplicationProxy::applicationProxyForIdentifier(*_target);
    const std::optional<Dictionary> entitlements = target ? target->entitlements() : std::nullopt;
    return entitlements && (*entitlements)[kQDReceiveReferrerURLEntitlement].isTrue();
  }

  // Runs on the hand-over's thread, with _done already true, so it calls the completion directly:
  // fail() would stay silent. A missing copy without an error is reported as IO.
  void afterHandover(std::optional<URL> copy, std::optional<Error> error) {
    if (!copy) return _completion(::quodra::fail(error.value_or(makeError(Errno::IO))));
    // The delegate hears of the copy before the launch is queued. Whether the message could be
    // sent does not affect the opening.
    if (_request.delegate) (void)_request.delegate->send(messages::didFinishCopyingResource, *copy);
    // Goes back to the open queue, so the hand-over's thread can end without waiting for the
    // launch. The captured pointer keeps the pass, and with it the request and the completion,
    // until then.
    openOperationQueue().async([pass = shared_from_this(), copy = std::move(*copy)]() mutable {
      OpenRequest& request = pass->_request;
      Dictionary launchOptions =
          _QDGetOptionsDictionaryContainingSourceApplication(peerOf(request), std::nullopt, request.options);
      launchOptions.erase(QDReferrerURLKey);
      // The application is given the copy's URL, never the document's own path.
      launchOptions.set(kLaunchOptionPayloadURL, std::move(copy));
      if (request.userInfo) launchOptions.set(kLaunchOptionPayloadAnnotation, *request.userInfo);
      launchOptions.set(kLaunchOptionActivateSuspended, false);
      launchOptions.set(kLaunchOptionDocumentOpen, true);
      _QDVistrelCall call;
      call.setApplicationIdentifier(*pass->_target);
      call.setLaunchOptions(std::move(launchOptions));
      call.setClientParlonConnection(request.connection);
      call.callWithCompletionHandler(std::move(pass->_completion));
    });
  }

  OpenRequest _request;
  // The application to open with. It comes from the caller or from performForURL(), and launch()
  // refuses when it is still empty.
  std::optional<std::string> _target;
  bool _makeDefault;
  OpenCompletion _completion;
  // True once the completion was called or was handed to a later step, so it can be true before
  // the caller has heard anything.
  bool _done = false;
  std::optional<std::string> _fileProvider;
  bool _requireInPlace = false;
};

// Nothing here keeps the pass after perform() returns. A started copy holds it through its
// callback, and a launch has taken the completion with it.
void _QDOpenOperationPerform(OpenRequest request, std::optional<std::string> target, bool makeDefault,
                             OpenCompletion completion) {
  std::make_shared<OpenPass>(std::move(request), std::move(target), makeDefault, std::move(completion))->perform();
}

// Which application opens a document: the one named, else the first that claims it, with a second try for a name
// such as "archive.pdf.zip" under its inner name.
void performForDocument(OpenRequest request, const AuditToken& token, OpenCompletion completion) {
  const std::string name(lastPathComponent(request.url.path()));
  const std::shared_ptr<QDDocumentProxy> document =
      QDDocumentProxy::documentProxyForURL(request.url, request.isContentManaged, &token);
  const Applications candidates = candidatesFor(document, request);
  // An empty identifier counts as none, so it neither chooses the application nor proposes a new
  // default.
  const bool named = request.applicationIdentifier && !request.applicationIdentifier->empty();

  std::shared_ptr<QDApplicationProxy> target;
  bool accepted = true;
  if (named) {
    target = QDApplicationProxy::applicationProxyForIdentifier(*request.applicationIdentifier);
  } else if (!candidates.empty()) {
    target = candidates.front();
    const std::optional<std::string>& owner = document->containerOwnerApplicationIdentifier();
    // `document` is not null here, because a missing one gives no candidates. A document owned by
    // an application's container goes only to a target that opens in place, and an image or video
    // only to the owner itself: a photo owned by A is refused when B is the first candidate.
    if (owner &&
        (!target->supportsOpenInPlace() || (document->isImageOrVideo() && target->bundleIdentifier() != owner))) {
      target = nullptr;
      // Also closes the second try below. Without it a refused document with a name such as
      // "photo.jpg.zip" could be opened through its inner name.
      accepted = false;
    }
  }
  // Moves the request and the completion away, so it may run once only and each caller returns at
  // once.
  const auto perform = [&](const std::shared_ptr<QDApplicationProxy>& chosen) {
    _QDOpenOperationPerform(std::move(request), chosen->bundleIdentifier(), named, std::move(completion));
  };
  // A named application must also be among the candidates; being named is not enough.
  if (target && accepted && containsApplication(candidates, *target)) return perform(target);

  // "archive.pdf.zip" leaves "archive.pdf", which has an extension, and is tried again.
  // "archive.zip" leaves "archive" and is not.
  if (pathExtension(name) == "zip" && !pathExtension(deletingPathExtension(name)).empty()) {
    const std::shared_ptr<QDDocumentProxy> inner = QDDocumentProxy::documentProxyForName(
        std::string(deletingPathExtension(name)), std::nullopt, std::nullopt, request.isContentManaged, &token);
    const Applications innerCandidates = candidatesFor(inner, request);
    // A target chosen earlier is kept. A named application that does not claim zip files but
    // claims the inner type is therefore accepted here.
    if (!target && !innerCandidates.empty()) target = innerCandidates.front();
    if (target && accepted && containsApplication(innerCandidates, *target)) return perform(target);
  }
  QD_LOG_NOTICE(kDefaultLog, "Invalid QDOpenOperation request - No applications found to open document");
  completion(fail(Status::NoRecord));
}

void _QDServer_OpenApplicationCommon(std::optional<std::string> identifier, std::optional<Dictionary> action,
                                     const std::shared_ptr<Connection>& connection, OpenApplicationFlags flags,
                                     std::optional<Dictionary> options, OpenCompletion completion) {
  // Done before the identifier is checked, so a missing one is passed on as an empty string.
  if (flags.has(OpenApplicationFlag::RememberForBounceback))
    _QDSchemeApprovalRememberForBouncebackCheck(connection.get(), identifier.value_or(""));
  if (!identifier || identifier->empty()) {
    // Callers of this function may pass an empty completion, so it is tested before each call.
    if (completion) completion(fail(Status::BadParameter));
    return;
  }
  _QDVistrelCall call;
  call.setApplicationIdentifier(*identifier);
  call.setLaunchOptions(_QDGetOptionsDictionaryContainingSourceApplication(connection.get(), action, options));
  if (!flags.has(OpenApplicationFlag::DoNotAttachConnection)) call.setClientParlonConnection(connection);
  call.setCallCompletionHandlerWhenFullyComplete(flags.has(OpenApplicationFlag::BlockUntilComplete));
  call.callWithCompletionHandler([completion = std::move(completion)](Result<> launched) mutable {
    // An error with code 0 is not logged, but the completion still receives it.
    if (!launched && launched.error().code() != 0)
      QD_LOG_NOTICE(kDefaultLog, "application launch failed - received error %@", launched.error());
    if (completion) completion(launched);
  });
}

}  // namespace

const Queue& openOperationQueue() {
  // Never destroyed. The queue is concurrent, so several openings can run at once; each keeps its
  // state in its own pass. Its blocks run on the database's access queue.
  static const auto& queue = *new Queue(Queue::concurrent("QD open operation queue", *_QDDatabaseGetAccessQueue()));
  return queue;
}

// True only for something below the container, with links resolved on both sides. Under "/a/b",
// "/a/b/x" is inside. "/a/bc/x" shares the prefix, but has "c" where a slash must follow, and
// "/a/b" itself is not longer than the container. A container that resolves to nothing contains
// nothing.
bool isPathInsideDirectory(const std::string& path, const std::string& container) {
  const std::string resolvedContainer = resolvedPath(container);
  const std::string resolved = resolvedPath(path);
  if (resolvedContainer.empty() || resolved.size() <= resolvedContainer.size()) return false;
  if (!resolved.starts_with(resolvedContainer)) return false;
  // The first test serves a container that ends in a slash, as the root does, where the next
  // character already belongs to the name below.
  return resolvedContainer.back() == '/' || resolved[resolvedContainer.size()] == '/';
}

void _QDServer_PerformOpenOperation(OpenRequest request, OpenCompletion completion) {
  // Wraps the caller's completion so that each outcome passes through here. The transaction is
  // opened before the work is queued and closed only after the completion has returned.
  OpenCompletion reported = [completion = std::move(completion), transaction = Transaction()](Result<> result) mutable {
    if (!result)
      QD_LOG_NOTICE(kDefaultLog, "Quodra: [Perform] not launching application - result = %{public}@", result.error());
    completion(result);
    transaction.close();
  };
  openOperationQueue().async([request = std::move(request), completion = std::move(reported)]() mutable {
    AuditToken token;
    // A token given for the source goes before the peer's own. With neither, the default token is
    // used.
    if (request.sourceAuditToken) {
      token = *request.sourceAuditToken;
    } else if (request.connection) {
      token = request.connection->peer().auditToken();
    }
    if (!request.url.isFileURL()) {
      std::optional<std::string> target = request.applicationIdentifier;
      // Has to be read before the target is moved into the call below.
      const bool makeDefault = target.has_value();
      return _QDOpenOperationPerform(std::move(request), std::move(target), makeDefault, std::move(completion));
    }
    performForDocument(std::move(request), token, std::move(completion));
  });
}

// Runs on the caller's thread, without the open queue. The connection serves to name the source
// application but is not attached to the call.
void _QDServer_OpenApplication(std::optional<std::string> bundleIdentifier, std::shared_ptr<Connection> connection,
                               OpenCompletion completion) {
  _QDAssertRunningInServer();
  _QDServer_OpenApplicationCommon(std::move(bundleIdentifier), std::nullopt, connection,
                                  OpenApplicationFlag::DoNotAttachConnection, std::nullopt, std::move(completion));
}

void _QDServer_OpenUserActivity(std::optional<UUID> uniqueIdentifier, std::optional<Bytes> activityData,
                                std::optional<std::string> activityType, std::optional<std::string> bundleIdentifier,
                                std::optional<Dictionary> options, std::shared_ptr<Connection> connection,
                                OpenCompletion completion) {
  _QDAssertRunningInServer();
  QD_ASSERT(uniqueIdentifier || activityData, "Invalid parameter not satisfying: %@",
            "uuidOrNil != nil || activityDataOrNil != nil");
  QD_ASSERT(activityType, "Invalid parameter not satisfying: %@", "activityType != nil");
  QD_ASSERT(bundleIdentifier, "Invalid parameter not satisfying: %@", "bundleID != nil");
  // The parameters are copied into the block, because this function returns before it runs.
  openOperationQueue().async([=, completion = std::move(completion)]() mutable {
    // The conditions asserted above are tested again here, where a failure is answered to the
    // caller as BadParameter.
    if ((!uniqueIdentifier && !activityData) || !activityType || !bundleIdentifier) {
      if (completion) completion(fail(Status::BadParameter));
      return;
    }
    std::map<ActivitySetting, Value> settings;
    // The data goes first: when both are given, the identifier is not passed on.
    if (activityData) {
      settings[ActivitySetting::ActivityData] = *activityData;
    } else {
      settings[ActivitySetting::UniqueIdentifier] = uniqueIdentifier->string();
    }
    settings[ActivitySetting::ActivityType] = *activityType;
    settings[ActivitySetting::ActivityTypeAgain] = *activityType;
    settings[ActivitySetting::Date] = Date::now();
    _QDServer_OpenApplicationCommon(
        bundleIdentifier, activityContinuationAction(settings), connection,
        OpenApplicationFlag::RememberForBounceback | OpenApplicationFlag::BlockUntilComplete, options,
        std::move(completion));
  });
}

}  // namespace quodra
