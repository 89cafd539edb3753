/*
 * Drives one in-process browser through a test: Start creates it, Embed adds elements and calls
 * Start if the test has not, and TearDown destroys what was embedded and then counts leaks. Resize
 * and Post run the main loop until idle, so callbacks queued by the view change or message have
 * run before they return.
 */
#include "tests/support/page_fixture.h"

#include "ppapi/c/pp_errors.h"

namespace vormalin {
void PageTest::TearDown() {
  if (!browser_) return;
  // The list holds only elements made through the fixture's Embed, including those a test has
  // already destroyed itself.
  for (PP_Instance element : elements_) browser_->Destroy(element);
  // Runs before the counts, so that a release still queued on the main loop is not taken for a
  // leak.
  browser_->RunUntilIdle();
  EXPECT_EQ(browser_->live_resources(), 0) << "resources leaked";
  EXPECT_EQ(browser_->live_vars(), 0) << "variables leaked";
  browser_.reset();
}

browser::Browser& PageTest::Start(const browser::Options& options) {
  browser_ = std::make_unique<browser::Browser>(options);
  EXPECT_EQ(browser_->LoadModule(), PP_OK);
  return *browser_;
}

PP_Instance PageTest::Embed(int32_t width, int32_t height) {
  if (!browser_) Start();
  const PP_Instance element = browser_->Embed();
  elements_.push_back(element);
  Resize(element, width, height);
  return element;
}

void PageTest::Resize(PP_Instance element, int32_t width, int32_t height) {
  browser_->ChangeView(element, PP_MakeRectFromXYWH(0, 0, width, height));
  browser_->RunUntilIdle();
}

std::vector<std::string> PageTest::Post(PP_Instance element, const std::string& text) {
  browser_->PostString(element, text);
  browser_->RunUntilIdle();
  return browser_->TakeMessages(element);
}

VormalinInstance& PageTest::Instance(PP_Instance element) {
  VormalinInstance* instance = InstanceProbe::Find(element);
  if (!instance) ADD_FAILURE() << "no instance for element " << element;
  return *instance;
}

}  // namespace vormalin
