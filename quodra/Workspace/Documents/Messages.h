// What a document proxy asks of the daemon's read service.
#pragma once

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Workspace/Documents/QDDocumentProxy.h>

namespace quodra::messages {

// The reply is the document's _boundDocumentProxy(). Either may be null.
inline constexpr Message<std::shared_ptr<QDDocumentProxy>(std::shared_ptr<QDDocumentProxy>)> bindDocumentProxy{
    "bindDocumentProxy:completionHandler:"};

}  // namespace quodra::messages
