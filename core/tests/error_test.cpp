#include "error.h"

#include <gtest/gtest.h>

namespace zumrek {
namespace {

TEST(Error, MessageIsOnlyTheUsersTextAndDescribeCarriesTheCauses) {
  Error low("Ошибка чтения", os::sys_error(os::ERROR_ACCESS_DENIED, "open x: Permission denied"));
  Error top = low.context("Не удалось установить лаунчер.");
  EXPECT_EQ(top.message(), "Не удалось установить лаунчер.");
  EXPECT_EQ(top.describe(),
            "Не удалось установить лаунчер.: Ошибка чтения: open x: Permission denied (code 5)");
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
      {os::ERROR_FILE_NOT_FOUND, ErrorKind::not_found},   {os::ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {os::ERROR_ALREADY_EXISTS, ErrorKind::exists},      {os::ERROR_FILE_EXISTS, ErrorKind::exists},
      {os::ERROR_SHARING_VIOLATION, ErrorKind::busy},     {os::ERROR_LOCK_VIOLATION, ErrorKind::busy},
      {os::ERROR_ACCESS_DENIED, ErrorKind::io},           {os::ERROR_DISK_FULL, ErrorKind::io},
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

TEST(Error, ConditionText) {
  EXPECT_EQ(Error::condition("files is empty").message(), "Condition failed: files is empty");
}

}  // namespace
}  // namespace zumrek
