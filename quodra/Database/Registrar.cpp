/*
 * Holds the process-wide pointer to the registrar, which is null until setShared() runs.
 */
#include <quodra/Database/Registrar.h>

namespace quodra {
namespace {

Registrar* sharedRegistrar = nullptr;

}  // namespace

Registrar* Registrar::shared() { return sharedRegistrar; }
void Registrar::setShared(Registrar& registrar) { sharedRegistrar = &registrar; }

}  // namespace quodra
