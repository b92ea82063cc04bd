/*
 * Checks that bidirectional controls are balanced, wrapped around right-to-left name parts and
 * resolved into display order. Cases spell the invisible controls as brackets, which withControls
 * turns into real ones in input and expectation alike, so a failure prints readable text.
 */
#include <gtest/gtest.h>

#include <quodra/Base/Text/BiDiControls.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

// Invisible controls are written as brackets: { embedding, ! override, } their closer; ( isolate, ) its closer.
std::string withControls(std::string text) {
  const std::pair<const char*, char32_t> controls[] = {{"{", 0x202B}, {"!", 0x202E}, {"}", 0x202C},
                                                       {"(", 0x2068}, {")", 0x2069}, {">", 0x200E}};
  // The order of replacement does not matter: an encoded control has no ASCII byte that a later
  // symbol could match.
  for (const auto& [symbol, control] : controls) {
    std::string encoded;
    appendCodePoint(encoded, control);
    text = replacingAll(text, symbol, encoded);
  }
  return text;
}

const std::string kAlef = "\u05D0";
const std::string kBet = "\u05D1";

TEST(BiDiControls, BalancingLeavesNothingOpenAndNoStrayCloser) {
  const char* cases[][2] = {
      {"abc{", "abc{}"}, {"(a))", "(a)"}, {"}!x", "!x}"}, {"}!x}", "!x}"}, {"({(a", "({(a}))"}, {"{(a)}", "{(a)}"},
  };
  for (const auto& c : cases) EXPECT_EQ(balanceBiDiControlCharacters(withControls(c[0])), withControls(c[1])) << c[0];
}

TEST(BiDiControls, OnlyRightToLeftPartsAreIsolated) {
  EXPECT_EQ(insertCompleteNameBiDiControlCharacters(insertNameComponentBiDiControlCharacters("1" + kAlef) + ".txt"),
            withControls(">(1" + kAlef + ").txt"));
  // Neither a leading Latin letter nor digits alone call for isolation, though the digit before
  // Alef above does not prevent it.
  for (const std::string& part : {"a" + kAlef, std::string("123"), std::string()}) {
    EXPECT_EQ(insertNameComponentBiDiControlCharacters(part), part);
  }
}

TEST(BiDiControls, VisualOrderDropsControlsAndKeepsCharactersWhole) {
  // The override in "a!txt.exe" turns round what follows it, so the name shows as "aexe.txt"; the
  // emoji's four bytes stay together.
  const std::string cases[][2] = {
      {"", ""},
      {"!", ""},
      {"a!txt.exe", "aexe.txt"},
      {"a " + kAlef + kBet, "a " + kBet + kAlef},
      {kAlef + "\U0001F600" + kBet, kBet + "\U0001F600" + kAlef},
  };
  for (const auto& c : cases) EXPECT_EQ(visuallyOrderCharactersInString(withControls(c[0])).value(), c[1]) << c[0];
}

}  // namespace
}  // namespace quodra
