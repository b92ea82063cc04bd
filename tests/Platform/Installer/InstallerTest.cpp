/*
 * Puts made-up bundles, records and log entries under the device root and checks what the
 * installer code reads back or leaves in its files. The enumeration tests turn the visited items
 * into short lines, so that one list comparison covers type, order and errors. An unreadable item
 * reaches the visitor as an error of its own, while the enumeration's return value tells whether
 * it got through. The log tests compare the text and size of the files that logging leaves behind.
 */
#include <algorithm>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/TransactionLog.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;

// "type identifier" for each of the test's own items, and "error" for each that cannot be read.
std::vector<std::string> enumerated(bool expectComplete = true) {
  // Items with other identifiers are passed over, so the expected lists name the test's bundles
  // alone. The prefix "com.example." has 12 characters, so "com.example.mail.share" becomes
  // "mail.share". Errors are kept whatever they belong to.
  std::vector<std::string> lines;
  const Result<> outcome = enumerateInstalledItems([&](const Result<Dictionary>& item) {
    if (!item) return lines.push_back("error");
    const std::string identifier = (*item)[kRBBundleIdentifierKey].copyString().value_or("");
    if (identifier.starts_with("com.example."))
      lines.push_back(format("%@ %@", (*item)[itemKeys::kApplicationType], identifier.substr(12)));
  });
  // A single bad item still leaves the outcome a success; expectComplete is false where the
  // enumeration itself has to fail.
  EXPECT_EQ(outcome.has_value(), expectComplete);
  return lines;
}

TEST(InstalledItems, ComeInAFixedOrderEachBeforeItsPlugIns) {
  const BundleBuilder share = BundleBuilder::plugin("Share", "point");
  // The plug-in's identifier sorts before "com.example.zoo", yet it has to come after the
  // application that contains it. Likewise Art sorts before Mail but is listed later, as it lies
  // among the installed bundles and Mail among the shipped ones.
  BundleBuilder::application("Zoo").plugin(BundleBuilder(share).identifier("com.example.a")).putInstalled();
  BundleBuilder::application("Art").putInstalled(itemTypes::kSystem);
  BundleBuilder::application("Mail").plugin(share).putShipped();
  BundleBuilder::application("Setup").putIn(devicePath("/System/Library/Tarrow"));
  BundleBuilder("Kit.framework").putIn(devicePath("/System/Library/Frameworks"));
  // A folder whose name starts with a dot is no item: it must yield neither a line nor an "error".
  putDirectory(devicePath(kBundleContainersDirectory) + "/.staged");

  EXPECT_THAT(enumerated(), ElementsAre("Framework kit", "Tarrow setup", "System mail", "KavletPlugin mail.share",
                                        "System art", "User zoo", "KavletPlugin a"));
}

// More bundles than are read ahead: each comes in its turn, still open, so that what the visitor reads of it agrees
// with the item even once its files have changed.
TEST(InstalledItems, AShippedBundleIsVisitedInItsTurnAsItWasRead) {
  // Two-digit numbers make the order of the names the order of the numbers. Of 10 to 39, the
  // multiples of 7 are 14, 21, 28 and 35, so 30 applications and 4 plug-ins make 34 lines.
  std::vector<std::string> expected;
  for (int i = 10; i < 40; ++i) {
    BundleBuilder application = BundleBuilder::application(format("App%@", i));
    if (i % 7 == 0) application.plugin(BundleBuilder::plugin("Share", "point"));
    application.putShipped();
    expected.push_back(format("System app%@", i));
    if (i % 7 == 0) expected.push_back(format("KavletPlugin app%@.share", i));
  }

  std::vector<std::string> lines;
  must(enumerateShippedItems([&](const Result<Dictionary>& item) {
    const std::string path = must(item)[itemKeys::kPath].copyString().value_or("");
    // From here on the file no longer holds the identifier, so the bundle can give the right one
    // only from what was read earlier.
    putFile(path + "/Info.plist", "changed");
    const std::optional<Bundle> bundle = Bundle::open(URL::file(path, true));
    // A failed assertion returns from the visitor alone; the enumeration goes on with the next
    // item.
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->identifier(), (*item)[kRBBundleIdentifierKey].copyString()) << path;
    const std::string identifier = bundle->identifier().value_or("");
    if (identifier.starts_with("com.example."))
      lines.push_back(format("%@ %@", (*item)[itemKeys::kApplicationType], identifier.substr(12)));
  }));
  EXPECT_EQ(lines, expected);
}

TEST(InstalledItems, AnUnreadableItemSparesTheOthersAndAnUnreadableFolderIsFatal) {
  // An identifier that is a number instead of a string makes the shipped bundle unreadable. Bad
  // gets an item record that ends after its header. Each gives one "error", and Good is still
  // listed after them.
  BundleBuilder::application("Nameless").set(kRBBundleIdentifierKey, 7).putShipped();
  BundleBuilder::application("Bad").putInstalled();
  BundleBuilder::application("Good").putInstalled();
  putFile(must(bundleContainerPath("com.example.bad")) + "/Item.plist", "bplist00");
  EXPECT_THAT(enumerated(), ElementsAre("error", "error", "User good"));

  // A plain file now stands where the containers folder was, so it cannot be listed. Nameless is
  // still shipped and accounts for one "error"; the folder's failure shows in the outcome.
  must(removeTree(devicePath(kBundleContainersDirectory)));
  putFile(devicePath(kBundleContainersDirectory));
  EXPECT_THAT(enumerated(false), ElementsAre("error"));
}

TEST(InstalledItems, AnIdentifierCannotLeadOutOfItsFolder) {
  for (const char* identifier : {"", "..", "../x", ".staged"}) {
    EXPECT_FAILS(bundleContainerPath(identifier), Errno::InvalidArgument);
    EXPECT_FAILS(writeItemRecord(scratchPath(), {{kRBBundleIdentifierKey, identifier}}), Errno::InvalidArgument);
  }
}

TEST(TransactionLog, KeepsOneLineForEachEntryAndStaysBounded) {
  const std::string log = devicePath(kTransactionLogPath);
  // The line break inside the identifier comes out as a space, so text from outside cannot start a
  // line that looks like another entry.
  logTransaction({4, 5, TransactionPhase::Finished, false, "com.example\nforged", "why"});
  EXPECT_THAT(contentsOf(log), testing::MatchesRegex("[0-9]+ party 5 step 4 finished failed com.example forged why\n"));

  const std::string filler(5000, 'x');
  // About ten million characters go in, far more than the 40000 bytes of tolerance below, so the
  // log must be moved aside while the loop runs. The newest entry stays in the current file, and
  // the one moved aside has to be nearly full. An empty identifier is written as "-".
  for (int i = 0; i < 2000; ++i) logTransaction({1, 5, TransactionPhase::Start, true, {}, filler});
  logTransaction({1, 5, TransactionPhase::Asynchronous, true, {}, "the last"});
  EXPECT_THAT(contentsOf(log), testing::EndsWith("event ok - the last\n"));
  EXPECT_LE(contentsOf(log).size(), kTransactionLogLimit);
  EXPECT_NEAR(contentsOf(devicePath(kPreviousTransactionLogPath)).size(), kTransactionLogLimit, 40000);
}

TEST(TransactionLog, ABatchWritesItsEntriesInOrderAFewKilobytesAtATimeAndTheRestAtItsEnd) {
  const std::string log = devicePath(kTransactionLogPath);
  const auto entry = [](std::string_view description) {
    logTransaction({4, 5, TransactionPhase::Start, true, "com.example", description});
  };
  entry("before");
  const size_t before = contentsOf(log).size();
  {
    const TransactionLogBatch outer;
    {
      // The end of a nested batch writes nothing: "first" stays held until the outer batch writes
      // it, ahead of "second".
      const TransactionLogBatch inner;
      entry("first");
    }
    entry("second");
    EXPECT_EQ(contentsOf(log).size(), before) << "held while a batch exists";
    const std::string filler(1000, 'x');
    for (int i = 0; i < 20; ++i) entry(filler);
    EXPECT_GT(contentsOf(log).size(), before + 8000) << "written a few kilobytes at a time";
    entry("last");
  }
  // Skipping the bytes counted earlier drops the "before" line. What remains is first, second, 20
  // fillers and last, 23 lines in all.
  const std::string lines = contentsOf(log).substr(before);
  EXPECT_THAT(lines, testing::EndsWith("start ok com.example last\n"));
  EXPECT_LT(lines.find(" first\n"), lines.find(" second\n"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 23);
}

}  // namespace
}  // namespace quodra::test
