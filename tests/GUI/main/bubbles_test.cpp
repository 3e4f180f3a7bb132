// The two bubbles: their views load once, and the error bubble's Text is
// the text of its part, the empty text included.
#include <gtest/gtest.h>

#include "GUI/main/bubbles.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace bubbles_test {
namespace {

using platform::make;
using platform::String;

TEST(BubblesTest, ViewsLoadAndTheErrorTextRoundTrips) {
  platform::xaml::testing::XamlTestDriver driver;
  auto bubble = make<GUI::BubbleControl>();
  EXPECT_TRUE(bubble->IsLoadedComponent());
  EXPECT_TRUE(bubble->Content());
  auto error = make<GUI::ErrorBubbleControl>();
  ASSERT_TRUE(error->mpMessage);
  EXPECT_EQ(error->Text(), String());  // what the view puts there
  error->Text(u"Wrong number");
  EXPECT_EQ(error->Text(), String(u"Wrong number"));
  EXPECT_EQ(error->mpMessage->Text(), String(u"Wrong number"));
  error->Text(u"");
  EXPECT_EQ(error->Text(), String(u""));
  EXPECT_EQ(error->GetRuntimeClassName(), u"GUI.ErrorBubbleControl");
  EXPECT_EQ(bubble->GetRuntimeClassName(), u"GUI.BubbleControl");
}

}  // namespace
}  // namespace bubbles_test
