// The sandbox forgets where containers lie when the device restarts. A marker that is lost along with that knowledge
// says whether it has been told again since. Any thread may use these.
#pragma once

namespace quodra {

bool _QDShouldPopulateSandboxContainerMap();
void _QDSetSandboxContainerMapComplete();

}  // namespace quodra
