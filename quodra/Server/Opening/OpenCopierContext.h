// What the copier's callback leaves for a hand-over to read once its run loop has returned. Used on the hand-over's
// thread only.
#pragma once

#include <optional>

#include <quodra/Bargeline/BGLCopier.h>

namespace quodra {

// The private mode in which a hand-over waits, so that nothing else of its thread runs meanwhile.
inline constexpr std::string_view kQDOpenCallbackWaitMode = "QDOpenCallbackWaitMode";

struct _QDOpenCopierContext {
  std::optional<BGLCopierCallbackType> callbackType;  // Nothing until the callback has run.
  std::optional<URL> destURL;
  std::optional<Error> error;
};

// Records the outcome and stops the current run loop. A type other than the three leaves neither URL nor error.
void _QDOpenCopierCallback(_QDOpenCopierContext& context, BGLCopierCallbackType type, const std::optional<URL>& url,
                           const std::optional<Error>& error);

}  // namespace quodra
