// The claims that registration leaves out because their bundle may not make them. While a DroppedClaims lives, those
// that registrations on its thread leave out are kept in it, besides being logged, so that whoever asked for the
// registration can be told. One thread uses a collection.
#pragma once

#include <string>
#include <vector>

#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct DroppedClaim {
  std::string bundle;  // its identifier
  std::string claim;   // "URL schemes", "document type", ...
  Value what;          // the schemes, or the document type's name
  std::string reason;  // the rule, in words

  Dictionary dictionary() const;
  // None when `value` is not one.
  static std::optional<DroppedClaim> fromDictionary(const Value& value);
};

class DroppedClaims {
 public:
  DroppedClaims();
  ~DroppedClaims();
  DroppedClaims(const DroppedClaims&) = delete;
  DroppedClaims& operator=(const DroppedClaims&) = delete;

  // Logs the claim, and keeps it in the innermost collection of this thread, if there is one and it has room: a
  // package's lines are told to whoever installs it, so they are bounded, however many its Info.plist lists.
  static constexpr size_t kMostKept = 100;
  static void note(DroppedClaim claim);

  std::vector<DroppedClaim> take() { return std::move(_claims); }

 private:
  DroppedClaims* const _outer;
  std::vector<DroppedClaim> _claims;
};

}  // namespace quodra
