// The words for the registry's own error codes: the status codes, the keychain's and the workspace's. The library's
// initialiser adds them to those of the platform.
#pragma once

#include <span>

#include <quodra/Platform/Core/ErrorMeanings.h>

namespace quodra {

std::span<const ErrorMeaning> registryErrorMeanings();

}  // namespace quodra
