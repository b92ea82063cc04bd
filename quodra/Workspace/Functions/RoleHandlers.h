// Which bundles handle a content type or a URL scheme, by their identifiers: the user's choice first, then the claims.
// Any thread may call these. The lookups run in the calling process, over a context of their own, and report every
// failure as nothing; the setters ask the daemon and wait for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Base/Status.h>
#include <quodra/Database/Records/HandlerPref.h>
#include <quodra/Database/Records/Roles.h>

namespace quodra {

// The roles in which an application opens what it is given.
inline constexpr Roles kQDOpenRoleMask = kOpeningRoles;
inline Roles QDGetOpenRoles() { return kQDOpenRoleMask; }

// The bundle that handles the type in the highest of `roles` that has a handler. Nothing for no roles at all, and for
// a folder type unless it is data too.
std::optional<std::string> QDCopyDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles);
// The chosen handler and every claimant whose roles meet `roles`, each once whatever its case, in no set order.
std::optional<std::vector<std::string>> QDCopyAllRoleHandlersForContentType(std::string_view contentType, Roles roles);

// The daemon refuses: nobody chooses a default handler in this system.
Result<> QDSetDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles, std::string_view handler);
Result<> _QDRemoveDefaultRoleHandlerForContentType(std::string_view contentType, Roles roles);

// None when the type has no preference.
Flags<HandlerPrefOption> QDGetHandlerOptionsForContentType(std::string_view contentType);
// Asks the daemon, which refuses handler changes with -54.
Result<> QDSetHandlerOptionsForContentType(std::string_view contentType, Flags<HandlerPrefOption> options);

// An application, for all roles.
std::optional<std::string> QDCopyDefaultHandlerForURLScheme(std::string_view scheme);
// Every bundle that claims the scheme, whatever the roles of its claim, and the chosen one.
std::optional<std::vector<std::string>> QDCopyAllHandlersForURLScheme(std::string_view scheme);
// Succeeds, and changes nothing.
Result<> QDSetDefaultHandlerForURLScheme(std::string_view scheme, std::string_view handler);

}  // namespace quodra
