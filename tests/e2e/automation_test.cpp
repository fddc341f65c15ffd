// The dev build's automation mode: WebKitWebDriver starts the program with --automation and its
// session drives the program's own window, on the program's own page.
#include <gtest/gtest.h>

#include "world.h"

namespace zumrek::e2e {
namespace {

TEST(Automation, TheSessionDrivesTheProgramsOwnWindow) {
  World world;
  Installer app;
  EXPECT_EQ(app.capabilities().value("browserName", ""), "ZUMREK Setup");
  EXPECT_EQ(app.capabilities().value("browserVersion", ""), "1.0.34");
  EXPECT_EQ(app.url(), "zumrek://localhost/index.html");
  EXPECT_EQ(app.run("return document.title;"), "ZUMREK");
  // The page has drawn its first screen once the context answered (no release is published here).
  EXPECT_TRUE(app.wait_text("Установщик"));
  app.screenshot("automation");
  // The title bar's close button ends the program, as it does for a user.
  app.click("Закрыть");
  EXPECT_TRUE(app.wait_closed());
}

}  // namespace
}  // namespace zumrek::e2e
