// The file-name extensions whose directories are shown as single items. They follow from claims and type declarations,
// and the daemon keeps the kernel told of them. Readers, as in QDDatabase.h. Extensions may be in any case.
#pragma once

#include <quodra/Database/Session/Context.h>

namespace quodra {

// One of those that need no claim.
bool _QDIsHardPackageExtension(std::string_view extension);
// Its best claim says so.
bool _QDIsClaimedPackageExtension(const QDContext& context, std::string_view extension);
// Either of those, or its type is a package.
bool _QDIsPackageExtension(const QDContext& context, std::string_view extension);

// In byte order. Empty when the database knows none; otherwise "app" and "service" are among them.
std::vector<std::string> _QDCopyPackageExtensions(const QDContext& context);
// The same from a context of its own; empty when that cannot be opened.
std::vector<std::string> _QDCopyPackageExtensionsUnion();

// Hands the kernel the current list, unless that is empty or the kernel has it already.
void _QDSetKernelPackageExtensions();
// The list last handed over, or else the current one.
std::vector<std::string> _QDCopyKernelPackageExtensionsAsQDD();

}  // namespace quodra
