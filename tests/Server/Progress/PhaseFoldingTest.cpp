#include <quodra/Server/Progress/PhaseFolding.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using Phase = QDInstallPhase;
using State = QDInstallState;
using Type = QDInstallType;

ProgressValues valuesOf(Phase phase, int64_t completed, State state = State::Active) {
  ProgressValues values = makeInstallProgress("com.example.notes", phase)->values();
  values.completedUnitCount = completed;
  setInstallState(values, state);
  return values;
}

TEST(PhaseFolding, EachPhaseHasItsShareAndOnlyAdvancesCount) {
  constexpr int64_t kUnchanged = 7;
  constexpr struct {
    Phase phase;
    Type type;
    int64_t from, to, parent;
  } kCases[] = {
      {Phase::Loading, Type::StoreDownload, 0, 50, 30},     {Phase::Loading, Type::Restore, 0, 50, 27},
      {Phase::RestoringData, Type::None, 0, 50, 60},        {Phase::RestoringData, Type::Restore, 0, 90, 64},
      {Phase::Installing, Type::None, 0, 50, 80},           {Phase::Installing, Type::Restore, 0, 100, 100},
      {Phase::InstallingPlaceholder, Type::None, 0, 50, 0}, {Phase::Loading, Type::None, 60, 40, kUnchanged},
      {Phase::Loading, Type::None, 60, 120, kUnchanged},    {Phase::Loading, Type::None, INT64_MIN, -5, kUnchanged},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(&each - kCases);
    ProgressValues parent = valuesOf(each.phase, kUnchanged);
    EXPECT_EQ(foldPhaseChange(parent, each.type, valuesOf(each.phase, each.from), valuesOf(each.phase, each.to)),
              each.parent != kUnchanged);
    EXPECT_EQ(parent.completedUnitCount, each.parent);
  }
}

TEST(PhaseFolding, OnlyTheLastPhaseFinishesAndAStoppedOneCanBeControlled) {
  constexpr struct {
    Phase phase;
    State child, parent;
    int64_t completed;
    bool isCancellable;
  } kCases[] = {
      {Phase::Loading, State::Finished, State::Active, 70, true},
      {Phase::Installing, State::Finished, State::Finished, 70, false},
      {Phase::Installing, State::Paused, State::Paused, 70, true},
      {Phase::Installing, State::Failed, State::Failed, 0, true},
  };
  for (const auto& each : kCases) {
    SCOPED_TRACE(&each - kCases);
    ProgressValues parent = valuesOf(each.phase, 70);
    EXPECT_EQ(foldPhaseChange(parent, Type::None, valuesOf(each.phase, 5), valuesOf(each.phase, 5, each.child)),
              each.parent != State::Active);
    EXPECT_EQ(installState(parent), each.parent);
    EXPECT_EQ(parent.completedUnitCount, each.completed);
    EXPECT_EQ(parent.isCancellable, each.isCancellable);
  }
}

}  // namespace
}  // namespace quodra::test
