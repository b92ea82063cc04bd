/*
 * Checks a cache that maps a question and a kind to a unit number with a text: first entry by
 * entry, then filled until it refuses, then shared by threads. The tests read through find(),
 * which turns the callback's answer into a Found, so a miss compares equal to Found{0, ""}. What
 * remember() returns is tested against what a lookup then finds, and clear() has to leave the
 * table ready for new answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <quodra/Database/IdentifierCache.h>

namespace quodra {
namespace {

struct Found {
  uint32_t unit;
  std::string text;
  bool operator==(const Found&) const = default;
};

// The text is copied while the callback runs, so the result owns its string and stays usable after
// the table is cleared, even by another thread.
Found find(const LineAnswerCache& table, std::string_view question, uint8_t kind) {
  return table.find(question, kind, [](LineAnswerCache::Answer answer) {
    return Found{answer.unit, std::string(answer.text)};
  });
}

TEST(LineAnswerCache, KeepsAnAnswerThatFitsUnderItsExactQuestionAndKind) {
  LineAnswerCache table(64);
  // Question and text share one limit: kTextCapacity - 8 bytes of question plus the 8 bytes of
  // "12345678" fill it exactly, and one more "x" is refused.
  const std::string longest(LineAnswerCache::kTextCapacity - 8, 'q');
  table.remember("ext1", 1, {8, "org.example.one"});
  table.remember("ext1", 2, {12, "org.example.two"});
  table.remember("ext1", 1, {16, "org.example.later"});  // The first answer stays.
  table.remember(longest, 1, {20, "12345678"});
  table.remember(longest + "x", 1, {24, "12345678"});  // One byte too many.
  // Unit 0 means "no answer", so it can't be stored. An empty text and kind 0 are both fine, as
  // the next entry shows.
  table.remember("none", 1, {0, "org.example.none"});
  table.remember("org.example.one", 0, {8, ""});

  const struct {
    std::string question;
    uint8_t kind;
    Found expected;
  } cases[] = {
      {"ext1", 1, {8, "org.example.one"}},
      {"ext1", 2, {12, "org.example.two"}},
      {"EXT1", 1, {0, ""}},
      {"ext1", 3, {0, ""}},
      {"ext", 1, {0, ""}},
      {longest, 1, {20, "12345678"}},
      {longest + "x", 1, {0, ""}},
      {"none", 1, {0, ""}},
      {"org.example.one", 0, {8, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(find(table, c.question, c.kind), c.expected) << c.question << " " << +c.kind;

  table.clear();
  for (const auto& c : cases) EXPECT_EQ(find(table, c.question, c.kind), Found{}) << c.question;
  // Before the clear this text lost to the first answer; now it is taken, so clearing really
  // forgets the question.
  table.remember("ext1", 1, {16, "org.example.later"});
  EXPECT_EQ(find(table, "ext1", 1), (Found{16, "org.example.later"}));
}

// A full table says so, and holds what it said it took.
TEST(LineAnswerCache, TellsWhetherItHoldsAnAnswer) {
  LineAnswerCache table;
  EXPECT_FALSE(table.remember("none", 1, {0, "x"}));
  EXPECT_FALSE(table.remember(std::string(LineAnswerCache::kTextCapacity, 'q'), 1, {4, "x"}));
  EXPECT_TRUE(table.remember("ext", 1, {4, "x"}));
  EXPECT_TRUE(table.remember("ext", 1, {8, "y"}));  // It has one already.
  int refused = 0;
  for (uint32_t n = 1; n <= 4000; ++n) {
    const std::string question = "q" + std::to_string(n);
    // Looking up straight after each call ties the return value to the contents: true has to be
    // readable, false has to be a miss.
    const bool held = table.remember(question, 2, {4 * n, "a"});
    refused += !held;
    EXPECT_EQ(find(table, question, 2), (held ? Found{4 * n, "a"} : Found{})) << question;
  }
  EXPECT_GT(refused, 0);
}

// Threads that fill a table too small for their questions while another clears it find some answers missing, and
// never another question's answer or a mixture of two.
TEST(LineAnswerCache, ThreadsThatFillAndClearItAtOnceNeverGetAnotherAnswer) {
  constexpr int kQuestions = 4000;
  LineAnswerCache table(16, 32 << 10);
  std::atomic<bool> done = false;
  std::atomic<int> wrong = 0, found = 0;
  const auto ask = [&](int offset) {
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < kQuestions; ++i) {
        // 7 and 4000 have no common factor, so a round visits each question once. The offsets 0,
        // 1000, 2000 and 3000 start the threads apart: with 1000 the order is 1000, 1007, 1014.
        const int n = (i * 7 + offset) % kQuestions;
        const std::string question = "ext" + std::to_string(n), answer = "org.example.type" + std::to_string(n);
        const Found got = find(table, question, 1);
        if (got.unit == 0) {
          table.remember(question, 1, {uint32_t(4 * (n + 1)), answer});
        } else {
          ++found;
          // Unit and text both follow from n, so the unit of one question with the text of another
          // fails here.
          if (got != Found{uint32_t(4 * (n + 1)), answer}) ++wrong;
        }
      }
    }
  };
  std::thread clearer([&] {
    while (!done) table.clear();
  });
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) askers.emplace_back(ask, t * 1000);
  for (std::thread& asker : askers) asker.join();
  // The askers are joined first so that clearing goes on during all their work; without the flag
  // the clearer's loop would not end.
  done = true;
  clearer.join();
  EXPECT_EQ(wrong, 0);
  // If every lookup missed, wrong would be 0 without proving anything.
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace quodra
