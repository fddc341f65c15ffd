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

TEST(Error, ConditionText) {
  EXPECT_EQ(Error::condition("files is empty").message(), "Condition failed: files is empty");
}

}  // namespace
}  // namespace zumrek
