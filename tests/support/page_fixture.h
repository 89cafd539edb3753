// A page with the module loaded in the in-process browser: the fixture of the program's tests.
// At the end of each test every element is destroyed and the browser must hold no resource and no
// variable of the module's: a leak fails the test.
#ifndef VORMALIN_TESTS_SUPPORT_PAGE_FIXTURE_H_
#define VORMALIN_TESTS_SUPPORT_PAGE_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "tests/support/instance_probe.h"
#include "tests/support/paint_text.h"

namespace vormalin {

class PageTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Starts the browser (once per test) and loads the module.
  browser::Browser& Start(const browser::Options& options = browser::Options());
  browser::Browser& page() { return *browser_; }

  // Embeds an element and gives it its first view of width x height at (0, 0).
  PP_Instance Embed(int32_t width, int32_t height);
  void Resize(PP_Instance element, int32_t width, int32_t height);
  // Posts text and runs the main loop until idle; answers what the element posted meanwhile.
  std::vector<std::string> Post(PP_Instance element, const std::string& text);
  VormalinInstance& Instance(PP_Instance element);

 private:
  std::unique_ptr<browser::Browser> browser_;
  std::vector<PP_Instance> elements_;
};

}  // namespace vormalin

#endif  // VORMALIN_TESTS_SUPPORT_PAGE_FIXTURE_H_
