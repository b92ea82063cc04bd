// The declaration of a message. It is written once, and gives the client its call, the service its decoder, and both
// the only types that they will decode:
//
//   inline constexpr Message<URL(URL)> getOverride{"getOverride:completionHandler:"};
//   inline constexpr Message<void(std::string, std::optional<Dictionary>)> rename{"rename:options:reply:"};
//   inline constexpr Message<std::tuple<UUID, uint64_t>()> getKnowledge{"getKnowledgeWithReply:"};
//   inline constexpr Message<OneWay(std::string)> didFail{"didFail:"};
//
// Any type with a Coding will do. A reply is its value or an error; `void` is a reply without a value. Several values
// are a tuple or a struct, and values that must arrive beside an error carry a std::optional<Error> among them.
#pragma once

#include <string_view>

namespace quodra {

// In place of the reply's type: the message has no reply.
struct OneWay;

template <class Signature>
struct Message {
  std::string_view name;
};

}  // namespace quodra
