/*
 * Pins down the words that errors are shown with, and keeps the documentation in step with them.
 * One test compares the two texts of sample errors; the other rebuilds the table of codes from
 * listedErrorMeanings() and compares it with docs/errors.md. A changed wording, code or order in
 * the list therefore fails until the page is changed too.
 */
#include <fstream>
#include <sstream>

#include <quodra/Base/Status.h>
#include <quodra/Platform/Core/ErrorMeanings.h>
#include <quodra/Platform/Ports/PortError.h>
#include <quodra/Platform/Values/Value.h>
#include <quodra/Workspace/WorkspaceError.h>
#include <tests/Support/Locations.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

TEST(ErrorMeanings, AnErrorSaysWhatItMeansBesideDomainAndCode) {
  struct Case {
    Error error;
    std::string description;
    std::string localized;
  };
  // The meaning follows the code in parentheses in both texts, and the localized one puts "error"
  // between domain and code. The POSIX row differs: its localized text is the bare system message.
  // A code without a meaning gets no parentheses at all.
  const Case cases[] = {
      {makeError(Status::NoRecord), "HYOSStatusErrorDomain -10814 (nothing is registered for it)",
       "HYOSStatusErrorDomain error -10814 (nothing is registered for it)"},
      {makeError(Status::BadParameter), "HYOSStatusErrorDomain -50 (an argument that cannot be right)",
       "HYOSStatusErrorDomain error -50 (an argument that cannot be right)"},
      {makeError(PlatformError::ConnectionInvalidated),
       "HYTremsinErrorDomain 4099 (no connection to the service: its daemon is not running for this device root, or "
       "the sandbox refuses it)",
       "HYTremsinErrorDomain error 4099 (no connection to the service: its daemon is not running for this device "
       "root, or the sandbox refuses it)"},
      {makeError(PortError::TimedOut), "HYMachErrorDomain 4 (timed out)", "HYMachErrorDomain error 4 (timed out)"},
      {makeError(WorkspaceError::NothingToUninstall),
       "QDApplicationWorkspaceErrorDomain 111 (nothing was there to "
       "uninstall)",
       "QDApplicationWorkspaceErrorDomain error 111 (nothing was there to uninstall)"},
      {makeError(Errno::AccessDenied), "HYPOSIXErrorDomain 13 (Permission denied)", "Permission denied"},
      // A code that no table lists, and a sentence of the error's own, which wins.
      {Error(HYOSStatusErrorDomain, -1), "HYOSStatusErrorDomain -1", "HYOSStatusErrorDomain error -1"},
      {makeError(Status::NoRecord).withDescription("No handler"),
       "HYOSStatusErrorDomain -10814 (nothing is registered for it) { HYLocalizedDescription = \"No handler\"; }",
       "No handler"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(row.error.description(), row.description);
    EXPECT_EQ(row.error.localizedDescription(), row.localized);
  }
  // The words are only shown: the user information stays what the error was given.
  EXPECT_TRUE(makeError(Status::NoRecord).userInfo().empty());
}

// The list of every code in the documentation is this table, as it stands.
TEST(ErrorMeanings, TheDocumentationListsEveryCodeInTheSameWords) {
  // The comparison is character by character, so this heading and the row format below must match
  // the page's spacing exactly.
  std::string expected = "| domain | code | name | says |\n|---|---|---|---|\n";
  for (const ErrorMeaning& meaning : listedErrorMeanings())
    expected += format("| `%@` | %d | `%@` | %@ |\n", meaning.domain, meaning.code, meaning.name, meaning.words);

  // If the file cannot be opened, the page stays empty and the assertion on the heading ends the
  // test.
  std::ifstream file(sourcePath("docs/errors.md"));
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string page = contents.str();
  const size_t heading = page.find("\n## Every code\n");
  ASSERT_NE(heading, std::string::npos);
  // The search starts at the heading because a table further up may begin with the same words.
  const size_t start = page.find("| domain |", heading);
  const size_t end = page.find("\n\n", start);
  ASSERT_NE(start, std::string::npos);
  // The extra character keeps the newline that closes the last row, as every expected row has one.
  // With a start of 100 and an end of 150, 51 characters are compared. A table that ends the page
  // has no blank line after it, and then the rest of the page is taken.
  EXPECT_EQ(page.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start), expected);

  // The first table names its codes as this one does.
  for (const ErrorMeaning& meaning : listedErrorMeanings()) {
    const std::string row = format("| `%@` | %d | ", meaning.domain, meaning.code);
    const size_t found = page.find(row);
    // Skips two cases at once: a code that appears only in the full table, and one that is not
    // found, since npos is the largest size_t.
    if (found >= heading) continue;
    // The two extra characters are the backquotes around the name.
    EXPECT_EQ(page.substr(found + row.size(), meaning.name.size() + 2), format("`%@`", meaning.name)) << row;
  }
}

}  // namespace
}  // namespace quodra::test
