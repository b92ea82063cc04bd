/*
 * Works out a URL's components, full text and decoded path once, when its State is made, and lets
 * the accessors read them from there. Parsing tries two common forms by hand and leaves the rest
 * to uriparser, whose ranges are copied into components. A change never edits a State: it copies
 * the components, alters them and builds a new URL, going through the parser again when a scheme
 * or a whole set of components is given, and directly when only the path differs. The resource
 * cache is the one part that changes afterwards.
 */
#include <strings.h>
#include <unistd.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>

#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/PlugIns/PlugIns.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/ResourceCache.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {
namespace {

// "?", "#" and "%" are absent, so that in a file name they are escaped and cannot start a query, a
// fragment or an escape: "50%?" becomes "50%25%3F". The slash is kept and goes on separating
// components.
constexpr std::string_view kAllowedInPath = "/!$&'()*+,=:@";

// uriparser, which the library loads the first time that it parses a URL: a process that parses none never maps it.
struct URIFunctions {
  decltype(::uriParseSingleUriExA)* parse;
  decltype(::uriFreeUriMembersA)* freeMembers;
  decltype(::uriAddBaseUriA)* addBase;
  decltype(::uriToStringCharsRequiredA)* charsRequired;
  decltype(::uriToStringA)* toString;
};

const URIFunctions& uri() {
  // Initialised by the first caller while other threads wait, so the pointers are seen all
  // together or not at all.
  static const URIFunctions functions = [] {
    constexpr const char* kFile = "liburiparser.so.1";
    constexpr std::string_view kPurpose = "URLs";
    return URIFunctions{
        systemLibraryFunction<decltype(::uriParseSingleUriExA)>(kFile, kPurpose, "uriParseSingleUriExA"),
        systemLibraryFunction<decltype(::uriFreeUriMembersA)>(kFile, kPurpose, "uriFreeUriMembersA"),
        systemLibraryFunction<decltype(::uriAddBaseUriA)>(kFile, kPurpose, "uriAddBaseUriA"),
        systemLibraryFunction<decltype(::uriToStringCharsRequiredA)>(kFile, kPurpose, "uriToStringCharsRequiredA"),
        systemLibraryFunction<decltype(::uriToStringA)>(kFile, kPurpose, "uriToStringA"),
    };
  }();
  return functions;
}

class ParsedURI {
 public:
  // Points into `text`.
  explicit ParsedURI(std::string_view text)
      : _valid(!text.empty() && uri().parse(&_uri, text.data(), text.data() + text.size(), nullptr) == URI_SUCCESS) {}
  // A copy would free the parser's members twice.
  ParsedURI(const ParsedURI&) = delete;
  ParsedURI& operator=(const ParsedURI&) = delete;
  ~ParsedURI() {
    if (_valid) uri().freeMembers(&_uri);
  }

  explicit operator bool() const { return _valid; }
  const UriUriA* get() const { return &_uri; }

 private:
  // Must stay above _valid: the initialiser of _valid fills _uri, and clearing _uri after that
  // would lose the result.
  UriUriA _uri{};
  bool _valid;
};

std::optional<std::string> textOf(const UriTextRangeA& range) {
  // A null start means that the part is absent, whereas an empty range is present but empty: "a?"
  // has an empty query and "a" has none. compose() relies on the difference to write the "?" back.
  if (!range.first) return std::nullopt;
  return std::string(range.first, range.afterLast);
}

// The path is cut from `text`, since the parser's list of segments does not keep every slash.
URLComponents componentsOf(const UriUriA& uri, std::string_view text) {
  URLComponents parts{textOf(uri.scheme), textOf(uri.userInfo), textOf(uri.hostText), textOf(uri.portText), {},
                      textOf(uri.query),  textOf(uri.fragment)};
  // The parser leaves out the brackets of an IP literal. Without them the colons of "[::1]:80"
  // would run into the port when the text is composed.
  if (uri.hostData.ip6 || uri.hostData.ipFuture.first) parts.host = "[" + *parts.host + "]";
  text = text.substr(0, std::min(text.find('?'), text.find('#')));
  if (parts.scheme) text.remove_prefix(parts.scheme->size() + 1);
  if (text.starts_with("//")) {
    if (!parts.host) parts.host.emplace();
    text.remove_prefix(std::min(text.find('/', 2), text.size()));
  }
  parts.path = text;
  return parts;
}

std::string compose(const URLComponents& parts) {
  std::string text;
  if (parts.scheme) text += *parts.scheme + ':';
  if (parts.host) {
    text += "//";
    if (parts.userInfo) text += *parts.userInfo + '@';
    text += *parts.host;
    if (parts.port) text += ':' + *parts.port;
    // Without this slash the host "h" and the path "a" would run together as the host "ha".
    if (!parts.path.empty() && parts.path.front() != '/') text += '/';
  }
  text += parts.path;
  if (parts.query) text += '?' + *parts.query;
  if (parts.fragment) text += '#' + *parts.fragment;
  return text;
}

constexpr bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Besides escapes: unreserved characters, sub-delimiters, ":", "@" and the slashes between segments. A table, since
// every byte of every file URL that is decoded is looked up in it.
bool isPathCharacter(char c) {
  static constexpr std::array<bool, 256> kInPath = [] {
    constexpr std::string_view kSubDelimitersColonAtAndSlash = "!$&'()*+,;=:@/";
    std::array<bool, 256> inPath{};
    for (size_t byte = 0; byte < inPath.size(); ++byte) inPath[byte] = isUnreserved(static_cast<char>(byte));
    for (const char c : kSubDelimitersColonAtAndSlash) inPath[static_cast<unsigned char>(c)] = true;
    return inPath;
  }();
  // A plain char may be negative, so it is made unsigned before it is used as an index.
  return kInPath[static_cast<unsigned char>(c)];
}

// A file URL with an empty host and nothing but a path is the commonest by far. Such a text is well-formed, and these
// are the components that the general parser would find in it.
std::optional<URLComponents> plainFileURL(std::string_view text) {
  constexpr std::string_view kSchemeAndHost = "file://";
  if (!text.starts_with(kSchemeAndHost) || !text.substr(kSchemeAndHost.size()).starts_with('/')) return std::nullopt;
  const std::string_view path = text.substr(kSchemeAndHost.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      if (!isPathCharacter(path[i])) return std::nullopt;
    } else if (i + 2 < path.size() && hexDigitValue(path[i + 1]) && hexDigitValue(path[i + 2])) {
      // Skips the two digits, and the loop's own step moves on from the second: with "%" at 5, i
      // becomes 7 and then 8.
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return URLComponents{.scheme = "file", .host = "", .path = std::string(path)};
}

// A scheme and an empty authority, which is what a question about the handlers of a scheme makes. Such a text is
// well-formed when its scheme is, and these are the components that the general parser would find in it.
std::optional<URLComponents> schemeOnlyURL(std::string_view text) {
  constexpr std::string_view kEmptyAuthority = "://";
  if (!text.ends_with(kEmptyAuthority)) return std::nullopt;
  const std::string_view scheme = text.substr(0, text.size() - kEmptyAuthority.size());
  const auto isSchemeCharacter = [](char c) { return isASCIIAlphanumeric(c) || c == '+' || c == '-' || c == '.'; };
  // The test for an empty scheme comes first, since front() needs a character.
  if (scheme.empty() || !isASCIILetter(scheme.front()) || !std::ranges::all_of(scheme, isSchemeCharacter)) {
    return std::nullopt;
  }
  return URLComponents{.scheme = std::string(scheme), .host = "", .path = ""};
}

std::string workingDirectory() {
  char path[PATH_MAX];
  // getcwd fails when, for instance, the folder has been removed or its path does not fit;
  // relative paths then start at the root.
  return ::getcwd(path, sizeof path) ? path : "/";
}

}  // namespace

// What every accessor of a URL reads. A known text or path saves working it out, but must equal
// what the components would give, since nothing here compares them.
struct URL::State {
  State(URLComponents parts, std::optional<std::string> knownText, std::optional<std::string> knownPath)
      : components(std::move(parts)),
        text(knownText ? std::move(*knownText) : compose(components)),
        path(knownPath ? std::move(*knownPath) : percentDecode(withoutTrailingSlashes(components.path))),
        hasFileSystemPath(components.scheme && components.scheme->size() == 4 &&
                          ::strncasecmp(components.scheme->data(), "file", 4) == 0 && path.starts_with('/') &&
                          path.find('\0') == std::string::npos) {}

  // The order of these members matters, because each is initialised from those above it: the text
  // and the path from the components, and the flag from the components and the path.
  URLComponents components;
  std::string text;
  std::string path;
  bool hasFileSystemPath;  // Asked for every resource value of the file.
  mutable ResourceCache resourceCache;
};

URL::URL(URLComponents components, std::optional<std::string> text, std::optional<std::string> decodedPath)
    : _state(std::make_shared<State>(std::move(components), std::move(text), std::move(decodedPath))) {}

ResourceCache& URL::resourceCache() const { return _state->resourceCache; }

std::optional<URL> URL::parse(std::string_view text) {
  // The two quick forms keep the text as given, while the general one composes it again from its
  // components.
  if (std::optional<URLComponents> plain = plainFileURL(text)) return URL(std::move(*plain), std::string(text));
  if (std::optional<URLComponents> bare = schemeOnlyURL(text)) return URL(std::move(*bare), std::string(text));
  const ParsedURI uri(text);
  if (!uri) return std::nullopt;
  return URL(componentsOf(*uri.get(), text));
}

// Composing and parsing again is what checks the components, which may hold anything.
std::optional<URL> URL::fromComponents(const URLComponents& components) { return parse(compose(components)); }

std::optional<URL> URL::withScheme(std::string_view scheme) const {
  URLComponents changed = components();
  changed.scheme = scheme;
  std::optional<URL> url = fromComponents(changed);
  // A scheme such as "a:b" could still parse, but as the scheme "a" with the rest in the path. The
  // comparison turns that into nothing.
  return url && url->scheme() == scheme ? url : std::nullopt;
}

URL URL::file(std::string_view path, bool isDirectory) {
  // A relative path is joined to the working directory and sent through again as an absolute one.
  if (!path.starts_with('/')) return file(quodra::appendingPathComponent(workingDirectory(), path), isDirectory);
  std::string encoded = percentEncode(path, kAllowedInPath);
  if (isDirectory && encoded.back() != '/') encoded += '/';
  std::string text = "file://" + encoded;
  // Decoding would give `path` back: each escape comes off as it went on, and none ends in a slash.
  return URL({.scheme = "file", .host = "", .path = std::move(encoded)}, std::move(text),
             std::string(withoutTrailingSlashes(path)));
}

const std::string& URL::string() const { return _state->text; }
const URLComponents& URL::components() const { return _state->components; }
const std::string& URL::path() const { return _state->path; }
std::string_view URL::lastPathComponent() const { return quodra::lastPathComponent(path()); }
std::string_view URL::pathExtension() const { return quodra::pathExtension(path()); }

bool URL::hasScheme(std::string_view wanted) const {
  // The sizes are compared first, since strncasecmp would otherwise take "http" for the start of
  // "https".
  return scheme() && scheme()->size() == wanted.size() &&
         ::strncasecmp(scheme()->data(), wanted.data(), wanted.size()) == 0;
}

std::optional<std::string> URL::host() const {
  const auto& host = components().host;
  // File URLs carry an empty host in their components, and here that reads as having none.
  if (!host || host->empty()) return std::nullopt;
  return percentDecode(*host);
}

std::string_view URL::resourceSpecifier() const {
  // Skips the scheme and its colon: "mailto:a@b" gives "a@b". The view points into the URL's own
  // text and must not outlive it.
  return std::string_view(string()).substr(scheme() ? scheme()->size() + 1 : 0);
}

std::vector<URLQueryItem> URL::queryItems() const {
  std::vector<URLQueryItem> items;
  std::string_view rest = components().query ? std::string_view(*components().query) : "";
  while (!rest.empty()) {
    const std::string_view item = rest.substr(0, rest.find('&'));
    // Takes the "&" along with the item; the last item has none, hence the minimum.
    rest.remove_prefix(std::min(item.size() + 1, rest.size()));
    const size_t equals = item.find('=');
    items.push_back({percentDecode(item.substr(0, equals)), std::nullopt});
    // Only the first "=" separates, so "a=b=c" has the value "b=c". "a" has no value, while "a="
    // has an empty one.
    if (equals != item.npos) items.back().value = percentDecode(item.substr(equals + 1));
  }
  return items;
}

bool URL::hasFileSystemPath() const { return _state->hasFileSystemPath; }

std::optional<std::string> URL::fileSystemPath() const {
  if (!hasFileSystemPath()) return std::nullopt;
  return path();
}

// Expects a path that is already escaped, as the result is not parsed again. The query and the
// fragment are carried over.
URL URL::withPath(std::string encodedPath, bool isDirectory) const {
  URLComponents parts = components();
  parts.path = std::move(encodedPath);
  if (parts.host && !parts.path.starts_with('/')) parts.path.insert(0, 1, '/');
  if (isDirectory && !parts.path.ends_with('/')) parts.path += '/';
  return URL(std::move(parts));
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
  // Only the new component is escaped. The present path already is, and escaping it again would
  // turn "%20" into "%2520".
  return withPath(quodra::appendingPathComponent(components().path, percentEncode(component, kAllowedInPath)),
                  isDirectory);
}

URL URL::deletingLastPathComponent() const {
  // Cuts the escaped path, where a "%2F" inside a name is not yet a slash and does not split it.
  return withPath(std::string(quodra::deletingLastPathComponent(components().path)), true);
}

std::optional<URL> URL::resolve(std::string_view reference) const {
  // Both must outlive the resolved URI, whose ranges may point into their texts.
  const ParsedURI base(string()), relative(reference);
  UriUriA resolved;
  // Joining needs an absolute base, so a URL without a scheme resolves nothing.
  if (!base || !relative || uri().addBase(&resolved, relative.get(), base.get()) != URI_SUCCESS) return std::nullopt;
  const ScopeExit release([&] { uri().freeMembers(&resolved); });
  int length = 0;
  if (uri().charsRequired(&resolved, &length) != URI_SUCCESS) return std::nullopt;
  std::string text(length, '\0');
  // The length leaves out the closing NUL but the limit counts it, hence the 1; the NUL lands on
  // the string's own terminator.
  if (uri().toString(text.data(), &resolved, length + 1, nullptr) != URI_SUCCESS) return std::nullopt;
  return parse(text);
}

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  using Kept = std::array<bool, 256>;
  static constexpr Kept kUnreserved = [] {
    Kept unreserved{};
    for (size_t byte = 0; byte < unreserved.size(); ++byte) unreserved[byte] = isUnreserved(static_cast<char>(byte));
    return unreserved;
  }();
  // Every file URL's path is encoded with this one, so it is not made anew each time.
  static constexpr Kept kInPath = [] {
    Kept inPath = kUnreserved;
    for (const char c : kAllowedInPath) inPath[static_cast<unsigned char>(c)] = true;
    return inPath;
  }();
  // Left unset, because it is filled and read only for a set of characters other than the two
  // tables above.
  Kept custom;
  const Kept* kept = &kUnreserved;
  if (alsoAllowed == kAllowedInPath) {
    kept = &kInPath;
  } else if (!alsoAllowed.empty()) {
    custom = kUnreserved;
    for (const char c : alsoAllowed) custom[static_cast<unsigned char>(c)] = true;
    kept = &custom;
  }
  const Kept& keeps = *kept;

  // Written in one pass into room for the longest outcome.
  std::string encoded(3 * text.size(), '\0');
  // A byte becomes three characters at most: "a b" gets room for 9, and the final resize cuts it
  // to the 5 of "a%20b".
  char* out = encoded.data();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keeps[byte]) {
      *out++ = c;
      continue;
    }
    *out++ = '%';
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0xF];
  }
  encoded.resize(static_cast<size_t>(out - encoded.data()));
  return encoded;
}

// Decodes once and does not look at its own output: "%2541" gives "%41", not "A". A "%" without
// two hex digits stays as it is.
std::string percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t percent; (percent = text.find('%')) != text.npos;) {
    decoded.append(text.substr(0, percent));
    unsigned char byte = 0;
    const char* digits = text.data() + percent + 1;
    // The end pointer shows that both digits were read; in "%4G" it stops after the first.
    if (percent + 2 < text.size() && std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
      decoded += static_cast<char>(byte);
      text.remove_prefix(percent + 3);
    } else {
      decoded += '%';
      text.remove_prefix(percent + 1);
    }
  }
  decoded.append(text);
  return decoded;
}

std::string encodeQuery(const std::vector<URLQueryItem>& items) {
  std::string query;
  for (const URLQueryItem& item : items) {
    if (!query.empty()) query += '&';
    // Escapes "&" and "=" as well, so that queryItems() splits the query at the same places. A
    // name without a value gets no "=".
    query += percentEncode(item.name);
    if (item.value) query += '=' + percentEncode(*item.value);
  }
  return query;
}

}  // namespace quodra
