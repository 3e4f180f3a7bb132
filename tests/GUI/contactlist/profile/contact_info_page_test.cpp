// The profile page: its margin by view state and width, leaving for the
// main page when snapped or on a chat activation, the back button, and a
// parameter without a contact.
#include <gtest/gtest.h>

#include "GUI/app/notification_manager.h"
#include "GUI/model/contact_ref.h"
#include "tests/GUI/contactlist/profile/profile_test_support.h"

namespace profile_test {
namespace {

using GUI::ContactInfoPage;

// The tests open the profile page in the frame, then resize the window, change the view state,
// raise an activation or click, and let the work settle. The result is read from the frame: the
// type name of its current page and the parameter of the last navigation, which a handler keeps
// for the whole life of the fixture. Tests that check where the page went rely on that pair, since
// the page itself is no longer the frame's content.
class ContactInfoPageTest : public ProfileTest {
 protected:
  ContactInfoPageTest() {
    token_ = frame_->Navigated.add([this](const auto&, const Ref<xaml::navigation::NavigationEventArgs>& e) {
      last_parameter_ = e ? e->Parameter() : nullptr;
    });
  }
  // The handler captures this and writes to a member that is destroyed before the inherited frame,
  // so it has to be removed here.
  ~ContactInfoPageTest() override { frame_->Navigated.remove(token_); }

  // Gives null when the frame shows some other page after settling, so callers assert the result
  // before using it.
  Ref<ContactInfoPage> Open(const Ref<platform::Object>& parameter) {
    frame_->Navigate(String(GUI::kContactInfoPageType), parameter);
    Settle();
    return platform::as<ContactInfoPage>(frame_->Content());
  }
  Ref<ContactInfoPage> Open() { return Open(platform::make<GUI::ContactRef>(contact_)); }
  std::string Current() const { return frame_->CurrentSourcePageType().Name.ToUtf8(); }
  void Activation(std::int32_t kind) {
    auto args = platform::make<GUI::CContactChatActivationArgs>();
    args->Reason = kind;
    args->Contact(contact_);
    auto hub = GUI::GetGUINotificationManager();
    // Raised on the GUI's notification hub, not on the page: the page has to hear it through its
    // own subscription.
    hub->Raise(hub->ContactChatActivation, args);
    Settle();
  }

  platform::EventRegistrationToken token_{};
  Ref<platform::Object> last_parameter_;
};

TEST_F(ContactInfoPageTest, MarginByViewStateAndWidth) {
  const struct {
    double width, height;
    double left;
  } rows[] = {{1365, 800, 50}, {1366, 800, 130}, {700, 900, 50}, {1000, 600, 50}, {400, 600, 130}};
  auto page = Open();
  ASSERT_TRUE(page);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.width);
    // Without a contact on the main control, leaving the page at this width carries no contact
    // along.
    if (r.width < 500) Main()->Contact(nullptr);
    driver_.SetWindowSize(r.width, r.height);
    Settle();
    // The narrow width can send the frame to the main page; the page is then opened anew, so the
    // margin is read from one that is showing.
    if (Current() != "GUI.ContactInfoPage") page = Open();
    EXPECT_EQ(page->ActiveViewMargin().Left, r.left);
    EXPECT_EQ(page->ActiveViewMargin().Top, 0);
  }
}

TEST_F(ContactInfoPageTest, TheBlockIsSizedToTheArea) {
  driver_.SetWindowSize(1000, 600);
  auto page = Open();
  auto block = contact_->ActiveControls()->ContactInfoBlock();
  EXPECT_EQ(page->mpViewGrid->Margin().Left, 50);
  driver_.SetWindowSize(1100, 700);
  Settle();
  // The 50 is the left margin at this size. The top margin is 0, so the height is the grid's full
  // height.
  EXPECT_EQ(block->Width(), page->mpViewGrid->ActualWidth() - 50);
  EXPECT_EQ(block->Height(), page->mpViewGrid->ActualHeight());
}

TEST_F(ContactInfoPageTest, SnappingLeavesForTheMainPageWithTheMainContact) {
  for (bool with_contact : {true, false}) {
    SCOPED_TRACE(with_contact);
    // The round before ended snapped, and the page must be opened in a state it does not leave.
    driver_.SetViewState(ViewState::FullScreenLandscape);
    // Open passes the same contact in both rounds, so the differing parameter below can only come
    // from the main control's contact.
    Main()->Contact(with_contact ? contact_ : nullptr);
    ASSERT_TRUE(Open());
    driver_.SetViewState(ViewState::Snapped);
    Settle();
    EXPECT_EQ(Current(), "GUI.MainPage");
    auto reference = platform::as<GUI::ContactRef>(last_parameter_);
    if (with_contact) {
      ASSERT_TRUE(reference);
      EXPECT_EQ(reference->Contact(), contact_);
    } else {
      EXPECT_FALSE(last_parameter_);
    }
  }
}

TEST_F(ContactInfoPageTest, ChatActivationsOfSomeKindsLeaveThePage) {
  const struct {
    std::int32_t kind;
    bool leaves;
  } rows[] = {{3, true}, {4, false}, {5, false}, {6, true}, {7, false}, {8, true}, {9, true}, {10, true}, {11, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.kind);
    // Opened again for every row, because a kind that leaves ends on the main page.
    ASSERT_TRUE(Open());
    Activation(r.kind);
    EXPECT_EQ(Current(), r.leaves ? "GUI.MainPage" : "GUI.ContactInfoPage");
    // The activation carried a contact, yet the main page is opened without a parameter.
    if (r.leaves) EXPECT_FALSE(last_parameter_);
  }
}

TEST_F(ContactInfoPageTest, BackGoesToThePreviousPage) {
  // Gives the frame a page to go back to.
  frame_->Navigate(String(u"GUI.MainPage"));
  auto page = Open();
  ASSERT_TRUE(page);
  driver_.Click(page->BackButton);
  Settle();
  EXPECT_EQ(Current(), "GUI.MainPage");
}

TEST_F(ContactInfoPageTest, NoContactShowsTheBarePageAndAsksNothing) {
  auto gone = account_->CreateContact();
  auto reference = platform::make<GUI::ContactRef>(gone);
  // The reference is not expected to keep the contact alive: with this last handle of the test
  // dropped, it must count as no contact.
  gone = nullptr;
  // Three ways to have no contact: no parameter, a reference whose contact is gone, and an object
  // of another type.
  for (const Ref<platform::Object>& parameter : {Ref<platform::Object>(), Ref<platform::Object>(reference),
                                                 Ref<platform::Object>(platform::box(String(u"x")))}) {
    auto page = Open(parameter);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mpActiveView->Children()->Size(), 0u);
  }
  EXPECT_EQ(Sent("GetContactInfo"), 0u);
}

}  // namespace
}  // namespace profile_test
