#include <quodra/Base/Entitlements.h>
#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra {
namespace {

bool canAccessURL(const URL& url, const AuditToken& token, FileOperation operation) {
  if (token.isZero() && !_QDIsCurrentProcessSandboxed()) return true;
  const auto process = ProcessIdentity::forToken(token);
  if (!process->isSandboxed()) return true;
  const auto path = url.fileSystemPath();
  return path && process->sandboxAllows(operation, *path);
}

}  // namespace

bool FSNode::canReadURL(const quodra::URL& url, const AuditToken& token) {
  return canAccessURL(url, token, FileOperation::ReadData);
}

bool FSNode::canWriteURL(const quodra::URL& url, const AuditToken& token) {
  return canAccessURL(url, token, FileOperation::WriteData);
}

bool FSNode::canReadMetadataOfURL(const quodra::URL& url, const AuditToken& token) {
  return canAccessURL(url, token, FileOperation::ReadMetadata) || canReadURL(url.deletingLastPathComponent(), token);
}

}  // namespace quodra
