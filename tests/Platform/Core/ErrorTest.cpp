#include <quodra/Platform/Values/Value.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(Error, UsesTheRegistrysErrorNumbers) {
  const std::pair<int, int> cases[] = {{ENOENT, 2},     {EAGAIN, 35},  {ENOTSUP, 45}, {ETIMEDOUT, 60},
                                       {ENOTEMPTY, 66}, {ENODATA, 93}, {EL2HLT, 5},   {0, 5}};
  for (const auto& [kernel, ours] : cases) {
    errno = kernel;
    EXPECT_EQ(errorFromErrno(), Error(HYPOSIXErrorDomain, ours)) << kernel;
  }
}

TEST(Error, CopiesOutliveTheirSourceAndLeaveItUnchanged) {
  std::optional<Error> source = Error::inDomainNamed(std::string(40, 'd'), 7);
  const Error copy = source->withDescription("why").withUnderlying(makeError(Errno::IO));
  EXPECT_TRUE(source->userInfo().empty());
  source.reset();
  EXPECT_EQ(copy.domain(), std::string(40, 'd'));
  EXPECT_EQ(copy.localizedDescription(), "why");
  EXPECT_TRUE(copy.underlying()->is(Errno::IO));
}

TEST(Result, TryPassesTheValueOrReturnsTheError) {
  const auto doubled = [](Result<> first, Result<std::unique_ptr<int>> second) -> Result<int> {
    QD_TRY(first);
    return 2 * *QD_TRY(std::move(second));
  };
  EXPECT_EQ(test::must(doubled({}, std::make_unique<int>(4))), 8);
  EXPECT_FAILS(doubled(fail(Errno::Busy), fail(Errno::IO)), Errno::Busy);
  EXPECT_FAILS(doubled({}, fail(Errno::IO)), Errno::IO);
}

}  // namespace
}  // namespace quodra
