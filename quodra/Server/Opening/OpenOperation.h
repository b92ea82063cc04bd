// The daemon's work behind every open request: which application opens a URL or a document, what the caller may do,
// the copy of a document into the target's inbox, and the launch options. Only the daemon opens; any of its threads
// may start an operation, which then runs on the open-operation queue and returns at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Messages/RemoteObject.h>
#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Keys of the options, or of the user information, of a request.
inline constexpr std::string_view kQDOpenSensitiveURLOption = "QDOpenSensitiveURLOption";
inline constexpr std::string_view QDFileProviderStringKey = "FileProviderString";
inline constexpr std::string_view QDRequireOpenInPlaceKey = "RequireOpenInPlace";
inline constexpr std::string_view QDMoveDocumentOnOpenKey = "QDMoveDocumentOnOpen";
inline constexpr std::string_view QDDisableURLOverrides = "NoOverrides";
inline constexpr std::string_view QDApplyURLOverridesForContacts = "URLOverrideForContacts";
// Keys of the launch options.
inline constexpr std::string_view QDReferrerURLKey = "ReferrerURL";
inline constexpr std::string_view QDBlockUntilCompleteKey = "QDBlockUntilComplete";
inline constexpr std::string_view QDOpenApplicationPayloadOptionsKey = "__PayloadOptions";
// In the payload options: the bundle identifier of the application that asked for the opening.
inline constexpr std::string_view kSourceApplicationPayloadKey = "PVApplicationLaunchOptionsSourceApplicationKey";

inline constexpr std::string_view kQDMoveDocumentOnOpenEntitlement = "com.zorvel.quodra.MoveDocumentOnOpen";
inline constexpr std::string_view kQDCanSpecifySourceApplicationEntitlement =
    "com.zorvel.private.quodra.canspecifysourceapplication";
inline constexpr std::string_view kQDReceiveReferrerURLEntitlement = "com.zorvel.quodra.receivereferrerrurl";

using OpenCompletion = UniqueFunction<void(Result<>)>;

struct OpenRequest {
  URL url;
  std::optional<std::string> applicationIdentifier = {};
  bool isContentManaged = false;
  std::optional<AuditToken> sourceAuditToken = {};
  std::optional<std::string> documentIdentifier = {};
  std::optional<Dictionary> userInfo = {};
  std::optional<Dictionary> options = {};
  std::shared_ptr<Connection> connection = {};
  // Told when a document's copy has been made.
  std::optional<RemoteObject> delegate = {};
};

// Opens a URL, or a document with the application that suits it. The completion is called exactly once.
void _QDServer_PerformOpenOperation(OpenRequest request, OpenCompletion completion);

// Opens the application. The completion, when given, is called once.
void _QDServer_OpenApplication(std::optional<std::string> bundleIdentifier, std::shared_ptr<Connection> connection,
                               OpenCompletion completion);

// Has the application continue the user activity. The completion, when given, is called once.
void _QDServer_OpenUserActivity(std::optional<UUID> uniqueIdentifier, std::optional<Bytes> activityData,
                                std::optional<std::string> activityType, std::optional<std::string> bundleIdentifier,
                                std::optional<Dictionary> options, std::shared_ptr<Connection> connection,
                                OpenCompletion completion);

// The queue of open operations. It targets the database access queue, so they run beside readers.
const Queue& openOperationQueue();

// Whether `path` lies in the directory `container`, both taken with their links resolved.
bool isPathInsideDirectory(const std::string& path, const std::string& container);

}  // namespace quodra
