#include <thread>

#include <quodra/Base/CrashMessage.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

std::string_view recorded() {
  const auto* text = reinterpret_cast<const char*>(_QDCrashAnnotations.message);
  return text ? std::string_view(text) : std::string_view();
}

// The record holds the last message whatever thread set it, until one is cleared.
TEST(CrashMessage, TheRecordNamesTheLastMessageUntilItIsCleared) {
  _QDSetCrashMessage("Quodra: registering app bundle for com.example.first");
  std::thread([] { _QDSetCrashMessage("Quodra: registering app bundle for com.example.second"); }).join();
  EXPECT_EQ(recorded(), "Quodra: registering app bundle for com.example.second");
  _QDClearCrashMessage();
  EXPECT_EQ(_QDCrashAnnotations.message, 0u);
  _QDClearCrashMessage();
  EXPECT_EQ(_QDCrashAnnotations.message, 0u);
  EXPECT_EQ(_QDCrashAnnotations.version, 5u);
}

}  // namespace
}  // namespace quodra::test
