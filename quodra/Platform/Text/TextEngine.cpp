/*
 * Looks the engine up once and keeps the reference for all later calls.
 */
#include <quodra/Platform/PlugIns/PlugIns.h>
#include <quodra/Platform/Text/TextEngine.h>

namespace quodra {

const TextEngine& textEngine() {
  static const TextEngine& engine = plugIn<TextEngine>("libquodra-text.so", "Unicode text", "quodraTextEngine");
  return engine;
}

}  // namespace quodra
