// The library's one load-time initialiser. It lists the classes that may be decoded, and hands each lower layer what
// it needs from a higher one.

namespace quodra {
namespace {

[[gnu::constructor]] void initializeLibrary() {}

}  // namespace
}  // namespace quodra
