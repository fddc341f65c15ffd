#include "zumrek/core/base/error.h"

#include <gtest/gtest.h>

namespace zumrek {
namespace {

TEST(Error, MessageIsOnlyTheUsersTextAndDescribeCarriesTheCauses) {
  Error low("Ошибка чтения", os::sys_error(os::ERROR_ACCESS_DENIED, "open x: Permission denied"));
  Error top = low.context("Не удалось установить лаунчер.");
  EXPECT_EQ(top.message(), "Не удалось установить лаунчер.");
  EXPECT_EQ(top.describe(), "Не удалось установить лаунчер.: Ошибка чтения: open x: Permission denied (code 5)");
  ASSERT_NE(top.sys_cause(), nullptr);
  EXPECT_EQ(top.sys_cause()->code, os::ERROR_ACCESS_DENIED);
  EXPECT_EQ(Error("x").sys_cause(), nullptr);
}

TEST(Error, KindComesFromTheSystemCodeAndCarriesThroughContext) {
  struct Case {
    std::uint32_t code;
    ErrorKind kind;
  };
  const Case cases[] = {
      {os::ERROR_FILE_NOT_FOUND, ErrorKind::not_found}, {os::ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {os::ERROR_ALREADY_EXISTS, ErrorKind::exists},    {os::ERROR_FILE_EXISTS, ErrorKind::exists},
      {os::ERROR_SHARING_VIOLATION, ErrorKind::busy},   {os::ERROR_LOCK_VIOLATION, ErrorKind::busy},
      {os::ERROR_ACCESS_DENIED, ErrorKind::io},         {os::ERROR_DISK_FULL, ErrorKind::io},
  };
  for (const Case& c : cases) {
    const Error low = system_error(os::sys_error(c.code, "x"));
    EXPECT_EQ(low.kind(), c.kind) << c.code;
    EXPECT_EQ(low.context("Не удалось").context("Снова").kind(), c.kind) << c.code;
    EXPECT_EQ(Error("Своё", ErrorKind::integrity, low).kind(), ErrorKind::integrity) << c.code;
  }
  EXPECT_EQ(Error("x").kind(), ErrorKind::other);
  EXPECT_TRUE(Error::condition("files is empty").is(ErrorKind::invalid_data));
}

Result<int> plus_one(Result<int> in) { return ZUMREK_TRY(std::move(in)) + 1; }
Result<int> twice(os::SysResult<int> in) { return ZUMREK_TRY_SYS(std::move(in)) * 2; }

TEST(Error, TryYieldsTheValueOrPassesTheErrorOn) {
  EXPECT_EQ(plus_one(41).value(), 42);
  const Result<int> passed = plus_one(std::unexpected(Error("Своё", ErrorKind::integrity)));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().message(), "Своё");
  EXPECT_TRUE(passed.error().is(ErrorKind::integrity));

  // A system error passes on as fail() makes it: its text, its kind, the error itself as cause.
  EXPECT_EQ(twice(21).value(), 42);
  const os::SysError busy = os::sys_error(os::ERROR_SHARING_VIOLATION, "open x: busy");
  const Result<int> made = twice(std::unexpected(busy));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message(), "open x: busy");
  EXPECT_TRUE(made.error().is(ErrorKind::busy));
  ASSERT_NE(made.error().sys_cause(), nullptr);
  EXPECT_EQ(*made.error().sys_cause(), busy);
}

TEST(Error, ConditionText) {
  EXPECT_EQ(Error::condition("files is empty").message(), "Condition failed: files is empty");
}

}  // namespace
}  // namespace zumrek
