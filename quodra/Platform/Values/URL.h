// A well-formed URL or relative reference. It is immutable, cheap to copy and safe to share between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// The parts of a URL as they are written, percent-encoding included. To change a URL, edit a copy of its components
// and give that to URL::fromComponents().
struct URLComponents {
  std::optional<std::string> scheme{};
  std::optional<std::string> userInfo{};
  std::optional<std::string> host{};  // Empty in "file:///a", missing in "tel:123".
  std::optional<std::string> port{};
  std::string path{};
  std::optional<std::string> query{};
  std::optional<std::string> fragment{};
};

// One "name=value" of a query, decoded. "name" alone has no value.
struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const URLQueryItem&) const = default;
};

class ResourceCache;

class QD_EXPORT URL {
 public:
  // Nothing when the text is empty or not well-formed.
  static std::optional<URL> parse(std::string_view text);
  static std::optional<URL> fromComponents(const URLComponents& components);
  // The file URL of `path`, which is not looked at. A relative path starts at the working directory, and one that ends
  // in "/" is a directory whatever the flag says.
  static URL file(std::string_view path, bool isDirectory = false);

  const std::string& string() const;
  const URLComponents& components() const;
  // As written; hasScheme() ignores case.
  const std::optional<std::string>& scheme() const { return components().scheme; }
  bool hasScheme(std::string_view scheme) const;
  // Decoded; nothing when it is missing or empty.
  std::optional<std::string> host() const;
  // Decoded, without a trailing "/".
  const std::string& path() const;
  // Everything after the scheme's colon.
  std::string_view resourceSpecifier() const;
  std::vector<URLQueryItem> queryItems() const;

  bool isFileURL() const { return hasScheme("file"); }
  bool hasDirectoryPath() const { return components().path.ends_with('/'); }
  // Whether this is a file URL whose path the kernel can be given: absolute and without NUL.
  bool hasFileSystemPath() const;
  // path(), when it has one.
  std::optional<std::string> fileSystemPath() const;

  // These views last as long as this URL or any copy of it.
  std::string_view lastPathComponent() const;
  std::string_view pathExtension() const;

  URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
  URL deletingLastPathComponent() const;
  // Nothing when `scheme` is not well-formed.
  std::optional<URL> withScheme(std::string_view scheme) const;
  // Resolves `reference` against this URL, which must have a scheme.
  std::optional<URL> resolve(std::string_view reference) const;

  // Shared by the copies of this URL, and by no other. See Files/ResourceValues.h.
  ResourceCache& resourceCache() const;

  // URLs are equal when their text is.
  bool operator==(const URL& other) const { return string() == other.string(); }
  size_t hash() const { return std::hash<std::string>{}(string()); }
  std::string description() const { return string(); }

 private:
  struct State;
  // The text and the decoded path are made from the components unless the caller has them already.
  explicit URL(URLComponents components, std::optional<std::string> text = std::nullopt,
               std::optional<std::string> decodedPath = std::nullopt);
  URL withPath(std::string encodedPath, bool isDirectory) const;

  std::shared_ptr<const State> _state;
};

// Escapes every byte but letters, digits, "-._~" and those in `alsoAllowed`. The default suits one query value or one
// path component.
QD_EXPORT std::string percentEncode(std::string_view text, std::string_view alsoAllowed = {});
// A "%" that two hexadecimal digits do not follow stands for itself.
QD_EXPORT std::string percentDecode(std::string_view text);
// The text of a query with these items.
QD_EXPORT std::string encodeQuery(const std::vector<URLQueryItem>& items);

}  // namespace quodra
