// How to open something, as a value that can be sent between processes. Nothing in the registry makes or reads one
// yet; it is kept so that callers and the daemon agree on its coding. Any thread.
#pragma once

#include <optional>

#include <quodra/Base/DictionaryValues.h>
#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct _QDOpenConfiguration {
  bool ignoreOpenStrategy = false;
  // Options for the launcher, as an open request has them.
  std::optional<Dictionary> wendleOptions;
  std::optional<URL> referrerURL;

  _QDOpenConfiguration() = default;
  // Options with values of other kinds are dropped.
  explicit _QDOpenConfiguration(Decoder& decoder)
      : ignoreOpenStrategy(decoder.decodeOrDefault<bool>("ignoreOpenStrategy")),
        wendleOptions(decoder.decode<Dictionary>("wendleOptions")),
        referrerURL(decoder.decode<URL>("referrerURL")) {
    if (wendleOptions && !_QDGetWendleOptionsDictionaryClasses().admits(*wendleOptions)) wendleOptions.reset();
  }

  void encodeWithCoder(Encoder& encoder) const {
    encoder.encode("wendleOptions", wendleOptions);
    encoder.encode("ignoreOpenStrategy", ignoreOpenStrategy);
    encoder.encode("referrerURL", referrerURL);
  }

  bool operator==(const _QDOpenConfiguration&) const = default;
};

}  // namespace quodra
