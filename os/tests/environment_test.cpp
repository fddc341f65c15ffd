#include "zumrek/os/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

namespace zumrek::os {
namespace {

// Sets variables for one test and removes them after it.
class EnvironmentTest : public ::testing::Test {
 protected:
  void set(const char* name, const char* value) {
    ASSERT_EQ(::setenv(name, value, 1), 0);
    names_.push_back(name);
  }
  void TearDown() override {
    for (const char* n : names_) ::unsetenv(n);
  }

 private:
  std::vector<const char*> names_;
};

TEST_F(EnvironmentTest, NamesMatchWithoutRegardToLetterCaseAndTheExactSpellingWins) {
  set("ZumrekEnvTest_Mixed", "mixed");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_MIXED"), "mixed");
  EXPECT_EQ(environment_variable("zumrekenvtest_mixed"), "mixed");
  set("ZUMREKENVTEST_MIXED", "upper");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_MIXED"), "upper");
  EXPECT_EQ(environment_variable("ZumrekEnvTest_Mixed"), "mixed");
  // Only ASCII letters fold; the digits and the underscore must match as they are.
  EXPECT_EQ(environment_variable("ZUMREKENVTEST-MIXED"), std::nullopt);
}

TEST_F(EnvironmentTest, AnEmptyValueIsSetAndAMissingOrImpossibleNameIsNot) {
  set("ZUMREKENVTEST_EMPTY", "");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_EMPTY"), "");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_ABSENT"), std::nullopt);
  EXPECT_EQ(environment_variable(""), std::nullopt);
  set("ZUMREKENVTEST_A", "b=c");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_A"), "b=c");
  EXPECT_EQ(environment_variable("ZUMREKENVTEST_A=b"), std::nullopt);
}

TEST(OwnThread, RunsTheBodyOnAnotherThreadWithTheStackAskedForAndWaits) {
  constexpr std::size_t kStack = 8 * 1024 * 1024;
  std::thread::id ran_on;
  std::size_t stack = 0;
  auto r = run_on_own_thread(kStack, "env_test", [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      (void)pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kStack);
}

TEST(OwnThread, AStackTooSmallToStartIsTheSystemsError) {
  bool ran = false;
  auto r = run_on_own_thread(1, "env_test", [&] { ran = true; });
  ASSERT_FALSE(r);
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error().code, ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(r.error().text.empty());
}

}  // namespace
}  // namespace zumrek::os
