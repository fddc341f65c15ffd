// What the real window's web view draws of the page's style, where it differs from Chromium.
#include <gtest/gtest.h>

#include "world.h"

namespace zumrek::e2e {
namespace {

// The percentage of the progress line counts in tabular figures: in the page typeface, bold, a
// "1" takes the room of an "8". Without tabular figures (the control) they differ.
TEST(Look, TheNumbersLineHasTabularFigures) {
  World world;
  Installer app;
  ASSERT_TRUE(app.wait_text("Установщик"));
  const json widths = app.run_async(R"(const answer = arguments[arguments.length - 1];
    document.fonts.load('700 14px Montserrat').then(() => {
      const measure = (numeric) => {
        const line = document.createElement('div');
        line.className = 'numbers';
        if (numeric) line.style.fontVariantNumeric = numeric;
        line.innerHTML = '<span><b>1111111111</b></span><span><b>8888888888</b></span>';
        document.querySelector('.setup').append(line);
        const [one, eight] = [...line.querySelectorAll('b')].map((b) => b.getBoundingClientRect().width);
        line.remove();
        return [one, eight];
      };
      answer({ face: document.fonts.check('700 14px Montserrat'), tabular: measure(''), proportional: measure('normal') });
    });)");
  ASSERT_TRUE(widths.at("face").get<bool>()) << widths.dump();
  const auto tabular = widths.at("tabular").get<std::vector<double>>();
  const auto proportional = widths.at("proportional").get<std::vector<double>>();
  EXPECT_NEAR(tabular[0], tabular[1], 0.01) << widths.dump();
  EXPECT_GT(proportional[1] - proportional[0], 20) << widths.dump();
}

}  // namespace
}  // namespace zumrek::e2e
