/*
 * Takes paths apart and joins them as plain text, mostly by moving the ends of a view. The slash
 * trimmers come first in nearly every function, so that the later searches for "/" need not allow
 * for repeated or trailing ones.
 */
#include <algorithm>

#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr size_t npos = std::string_view::npos;

std::string_view withoutLeadingSlashes(std::string_view path) {
  // A path of nothing but slashes finds npos, which substr would throw on; the size gives an empty
  // view instead.
  return path.substr(std::min(path.find_first_not_of('/'), path.size()));
}

}  // namespace

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string_view lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  return path == "/" ? path : path.substr(path.rfind('/') + 1);
}

std::string_view deletingLastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  // Keeps the slash in the cut so that "/a" leaves "/" rather than nothing; the second trim turns
  // the "/a//" of "/a//b" into "/a".
  return withoutTrailingSlashes(path.substr(0, path.rfind('/') + 1));
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty()) return std::string(component);
  std::string joined(withoutTrailingSlashes(path));
  component = withoutLeadingSlashes(component);
  // The path was not empty and trimming leaves at least one character, so back() is valid. The
  // root already ends in the slash.
  if (!component.empty() && joined.back() != '/') joined += '/';
  joined += component;
  return joined;
}

std::vector<std::string_view> pathComponents(std::string_view path) {
  std::vector<std::string_view> components;
  while (!(path = withoutLeadingSlashes(path)).empty()) {
    components.push_back(path.substr(0, path.find('/')));
    path.remove_prefix(components.back().size());
  }
  return components;
}

std::string_view pathExtension(std::string_view path) {
  const std::string_view name = lastPathComponent(path);
  const size_t dot = name.rfind('.');
  // ".profile" has no extension, and neither has "v1.0 final", where a space follows the dot.
  if (dot == npos || dot == 0 || name.find(' ', dot) != npos) return {};
  return name.substr(dot + 1);
}

std::string_view deletingPathExtension(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const std::string_view extension = pathExtension(path);
  // The 1 is for the dot. "a." has an empty extension and so keeps its dot.
  return extension.empty() ? path : path.substr(0, path.size() - extension.size() - 1);
}

std::string standardizedPath(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> kept;
  for (const std::string_view component : pathComponents(path)) {
    if (component == "..") {
      // A kept ".." cannot be cancelled by another: "a/../../b" gives "../b". Above the root there
      // is nothing, so "/../a" gives "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(component);
      }
    } else if (component != ".") {
      kept.push_back(component);
    }
  }
  std::string result = absolute ? "/" : "";
  for (const std::string_view component : kept) {
    if (!result.empty() && result.back() != '/') result += '/';
    result += component;
  }
  return result;
}

std::optional<std::string_view> pathRelativeTo(std::string_view path, std::string_view base) {
  base = withoutTrailingSlashes(base);
  if (base.empty() || !path.starts_with(base)) return std::nullopt;
  path.remove_prefix(base.size());
  // The rest must begin at a component boundary. For the root, that slash went with the base.
  if (base != "/" && !path.empty() && path.front() != '/') return std::nullopt;
  return withoutTrailingSlashes(withoutLeadingSlashes(path));
}

bool isSinglePathComponent(std::string_view name) {
  // "." has to be refused here, since the call below accepts it.
  return name != "." && name.find('/') == npos && isContainedRelativePath(name);
}

bool isContainedRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != npos) return false;
  // Refuses ".." wherever it stands, even in "a/../b", but a name such as "..." passes.
  const auto components = pathComponents(path);
  return std::find(components.begin(), components.end(), "..") == components.end();
}

}  // namespace quodra
