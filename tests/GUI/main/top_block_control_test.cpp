// The top block over a signed-in account and the real GUI dispatcher: each
// bound part following its source and six of them frozen by UnbindIM, the
// status popup placed under the status part with a new picker per tap, a
// choice sent to the core once (its text carried over), blog editing
// committed once by Enter, the mailbox tap, and an account that is gone.
#include <gtest/gtest.h>

#include "GUI/chat/microblog.h"
#include "GUI/main/top_block_control.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/status.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/media.h"
#include "tests/GUI/main/main_screen_fixture.h"
#include "tests/GUI/model/model_test_support.h"

namespace main_screen_test {
namespace {

using GUI::TopBlockControl;
using platform::ui::viewmanagement::ApplicationViewState;
using platform::xaml::input::VirtualKey;

// Adds a bound block and its account to the main screen fixture. Tests change the account or tap
// parts of the block, then read the block's parts or the calls that reached root_.
class TopBlockControlTest : public MainScreenTest {
 protected:
  // The block shown in the root frame, bound to the first account.
  Ref<TopBlockControl> Shown(const char16_t* login = u"user@velkin.net", const char16_t* protocol = u"velkin") {
    // The order matters: the account comes from the sign-in, and the block is in the frame and
    // laid out before it is bound. The second RunIdle lets the work queued by binding finish, so
    // tests start from a settled screen.
    SignIn({{login, protocol}});
    account_ = dispatcher_->GetIMContainer()->GetRootIM();
    // Online is set explicitly because an offline account disables the blog text, the bubble and
    // the editor, and most tests below need them working.
    account_->Status(account_->CreateOwnStatus(GUI::kStatusOnline));
    auto block = make<TopBlockControl>();
    block->VerticalAlignment(xaml::VerticalAlignment::Top);
    Frame()->Content(block);
    driver_.RunIdle();
    block->BindIM(account_);
    driver_.RunIdle();
    return block;
  }
  void SelfInfo(const char16_t* nick, std::uint32_t unread) {
    // Goes through a value container and ReadFrom instead of setting fields on the info. Every
    // call replaces the account's whole info object, so both values have to be given each time.
    auto c = make<GUI::CValueContainer>();
    c->SetValue(u"info_nick", platform::box(String(nick)));
    c->SetValue(u"info_mailbox_unread", platform::box(unread));
    auto info = make<GUI::CContactInfo>();
    info->ReadFrom(c);
    account_->SelfInfo(info);
  }
  std::vector<Container> SentAs(const char* operation) {
    // Runs the UI loop first and the posted calls after it, so that work started by a tap has
    // reached root_ before it is read. Afterwards all recorded calls are dropped, including those
    // of other operations: each result covers only what happened since the last clearing, and a
    // second question about the same step would find nothing.
    driver_.RunIdle();
    root_.RunPosted();
    auto sent = root_.Of(operation);
    root_.calls.clear();
    return sent;
  }
  static String Uri(const Ref<xaml::media::ImageSource>& image) {
    auto bitmap = platform::as<xaml::media::imaging::BitmapImage>(image);
    // The marker keeps an image that is missing or not a bitmap apart from a bitmap with an empty
    // address. Two such images compare as equal, though.
    return bitmap ? bitmap->UriSource() : String(u"<none>");
  }
  static Ref<GUI::StatusList> Picker(const Ref<TopBlockControl>& block) {
    // Read this again after each tap, since the popup's child is replaced every time.
    return platform::as<GUI::StatusList>(block->StatusPopup()->Child());
  }
  // Chooses the picker's row of that status id.
  static void Choose(const Ref<GUI::StatusList>& picker, std::int32_t id) {
    for (std::uint32_t i = 0; i < picker->Items()->Size(); ++i) {
      auto row = platform::as<GUI::CStatusDataItem>(picker->Items()->GetAt(i));
      if (row->Status()->Id() != id) continue;
      // Calls the list's handler directly with the row as the only added item, because the rows
      // refuse to be selected. The picker then raises its event just as for a real choice.
      picker->OnListSelectionChanged(
          picker->mpStatusList, make<xaml::controls::SelectionChangedEventArgs>(
                                    std::vector<Ref<platform::Object>>{}, std::vector<Ref<platform::Object>>{row}));
      return;
    }
    // Records a failure without stopping the test, so the checks after a missing row still run.
    ADD_FAILURE() << "no row " << id;
  }

  // This reference keeps the account alive for the length of a test. The block does not do so
  // itself, as the test with the vanished account shows.
  Ref<GUI::CBaseIM> account_;
};

TEST_F(TopBlockControlTest, BoundPartsFollowTheirSources) {
  auto block = Shown();
  ASSERT_TRUE(block->mpNickText && block->mpBlogText && block->mpBlogEdit && block->mpBubble &&
              block->mpCurrentStatus && block->mpStatusImage && block->mpUnreadMailCount && block->mpIMAvatar);
  EXPECT_EQ(block->mpBlogEdit->Visibility(), xaml::Visibility::Collapsed);
  auto avatar = platform::as<xaml::media::imaging::BitmapImage>(block->Avatar());
  ASSERT_TRUE(avatar);
  EXPECT_EQ(avatar->UriSource(), u"ms-appx:///Resources/ContactList/tazu/avatar.png");
  ASSERT_TRUE(block->mpIMAvatar->Avatar());
  EXPECT_EQ(block->mpIMAvatar->Avatar()->DefaultBigAvatarUrl(), u"ms-appx:///Resources/ContactList/tazu/avatar_big.png");

  SelfInfo(u"Olga", 3);
  EXPECT_EQ(block->mpNickText->Text(), u"Olga");
  // Compared with the model's own text instead of a literal, so the wording of the count is left
  // to the model. What the block decides is visibility: 3 unread shows the part, 0 hides it.
  EXPECT_EQ(block->mpUnreadMailCount->Text(), account_->SelfInfo()->UnreadMailCount());
  EXPECT_EQ(block->mpUnreadMailCount->Visibility(), xaml::Visibility::Visible);
  SelfInfo(u"Olga", 0);
  EXPECT_EQ(block->mpUnreadMailCount->Visibility(), xaml::Visibility::Collapsed);

  account_->Microblog()->LastRecord(u"at the sea");
  EXPECT_EQ(block->mpBlogText->Text(), u"at the sea");

  // The brush is compared as an object, the picture by its address, so two image objects for the
  // same picture count as equal.
  EXPECT_EQ(block->mpCurrentStatus->Background(), account_->Status()->StatusIcon()->FillBrush());
  EXPECT_EQ(Uri(block->mpStatusImage->Source()), Uri(account_->Status()->StatusIcon()->Icon()));
  EXPECT_TRUE(block->mpBlogText->IsTapEnabled());
  EXPECT_TRUE(block->mpBubble->IsEnabled());
  EXPECT_TRUE(block->mpBlogEdit->IsEnabled());
  // A second status proves that the parts are bound and were not just filled once when the block
  // was bound.
  account_->Status(account_->CreateOwnStatus(GUI::kStatusAway));
  EXPECT_EQ(block->mpCurrentStatus->Background(), account_->Status()->StatusIcon()->FillBrush());
  EXPECT_EQ(Uri(block->mpStatusImage->Source()), Uri(account_->Status()->StatusIcon()->Icon()));
  account_->Status(account_->CreateOwnStatus(GUI::kStatusOffline));
  // Going offline switches off all three ways into editing: the tap on the text, the bubble and
  // the editor itself.
  EXPECT_FALSE(block->mpBlogText->IsTapEnabled());
  EXPECT_FALSE(block->mpBubble->IsEnabled());
  EXPECT_FALSE(block->mpBlogEdit->IsEnabled());
  // Offline, editing cannot start.
  driver_.Tap(block->mpBlogText);
  EXPECT_EQ(block->mpBlogEdit->Visibility(), xaml::Visibility::Collapsed);
}

TEST_F(TopBlockControlTest, UnbindFreezesSixParts) {
  auto block = Shown();
  SelfInfo(u"Olga", 2);
  account_->Microblog()->LastRecord(u"before");
  // Nick, blog text and status are all changed after this call, so a binding left behind would
  // show the new value at once.
  block->UnbindIM();
  SelfInfo(u"Irina", 0);
  account_->Microblog()->LastRecord(u"after");
  account_->Status(account_->CreateOwnStatus(GUI::kStatusOffline));
  // Only says that the new values did not arrive. What a part shows after unbinding is left open
  // here.
  EXPECT_NE(block->mpNickText->Text(), u"Irina");
  EXPECT_NE(block->mpBlogText->Text(), u"after");
  EXPECT_NE(Uri(block->mpStatusImage->Source()), Uri(account_->Status()->StatusIcon()->Icon()));
  // The account is offline by now, yet these three stay enabled: they keep the state they had
  // while it was online.
  EXPECT_TRUE(block->mpBlogText->IsTapEnabled());
  EXPECT_TRUE(block->mpBubble->IsEnabled());
  EXPECT_TRUE(block->mpBlogEdit->IsEnabled());
  // The status colour and the mail count still follow; RootIM stays.
  EXPECT_EQ(block->mpCurrentStatus->Background(), account_->Status()->StatusIcon()->FillBrush());
  EXPECT_EQ(block->mpUnreadMailCount->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(block->RootIM(), account_);
}

TEST_F(TopBlockControlTest, StoredPropertiesAnnounceEverySet) {
  // The block is neither shown nor bound, so the setters alone cause the recorded names. Nick and
  // RootIM are each set twice to the same value and must be announced twice, and a null image
  // counts as a set too.
  auto block = make<TopBlockControl>();
  std::vector<String> names;
  block->PropertyChanged.add([&](const auto&, const Ref<xaml::data::PropertyChangedEventArgs>& e) {
    names.push_back(e->PropertyName());
  });
  block->Nick(u"a");
  block->Nick(u"a");
  block->Login(u"l");
  block->StatusText(u"s");
  block->BlogStatus(u"b");
  block->StatusImage(nullptr);
  block->Avatar(nullptr);
  auto account = model_test::VelkinAccount(u"me@velkin.net");
  block->RootIM(account);
  block->RootIM(account);
  const std::vector<String> expected = {u"Nick",        u"Nick",   u"Login",  u"StatusText", u"BlogStatus",
                                        u"StatusImage", u"Avatar", u"RootIM", u"RootIM"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(block->Nick(), u"a");
}

TEST_F(TopBlockControlTest, StatusPopupUnderThePartWithANewPickerEachTime) {
  auto block = Shown();
  // Marks the current status with a text that the last check of this test looks for in the status
  // chosen later.
  account_->Status()->BlogStatus(u"coffee");
  // Maps the part's top left corner into the frame's coordinates, the ones the popup is placed in.
  // It is measured before the tap, so the expected place does not depend on the popup.
  const auto at = block->mpCurrentStatus->TransformToVisual(Frame())->TransformPoint({0, 0});
  const double width = block->mpCurrentStatus->ActualWidth();
  const double height = block->mpCurrentStatus->ActualHeight();
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 40);

  driver_.Tap(block->mpCurrentStatus);
  const auto& popup = block->StatusPopup();
  ASSERT_TRUE(popup->IsOpen());
  EXPECT_TRUE(popup->IsLightDismissEnabled());
  // The right edges line up: with a part 100 wide and a popup 150 wide, the popup starts 50 to the
  // left of the part. Its top lies 2 below the part, at Y + 40 + 2.
  EXPECT_EQ(xaml::controls::Canvas::GetLeft(popup.get()), at.X + width - 150);
  EXPECT_EQ(xaml::controls::Canvas::GetTop(popup.get()), at.Y + height + 2);
  EXPECT_EQ(popup->Width(), 150);
  EXPECT_EQ(popup->Height(), 235);
  auto first = Picker(block);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Width(), 150);
  EXPECT_EQ(first->Height(), 235);

  // A tap outside changes nothing.
  EXPECT_GE(driver_.LightDismiss(), 1);
  EXPECT_FALSE(popup->IsOpen());
  EXPECT_TRUE(SentAs("SetStatus").empty());
  EXPECT_EQ(account_->Status()->Id(), GUI::kStatusOnline);

  driver_.Tap(block->mpCurrentStatus);
  auto second = Picker(block);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  Choose(second, GUI::kStatusOnline);  // the same status: nothing sent
  EXPECT_FALSE(popup->IsOpen());
  EXPECT_TRUE(SentAs("SetStatus").empty());

  driver_.Tap(block->mpCurrentStatus);
  // A different status closes the popup, sends one request and changes the account at once: no
  // answer from the core is given in this test.
  Choose(Picker(block), GUI::kStatusAway);
  EXPECT_FALSE(popup->IsOpen());
  auto sent = SentAs("SetStatus");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(Sub(sent[0], u"im_login_data"));
  EXPECT_TRUE(sent[0]->GetValue(u"status_id"));
  EXPECT_EQ(account_->Status()->Id(), GUI::kStatusAway);
  // The chosen status is a new object, so the text has to be copied over from the one it replaces.
  EXPECT_EQ(account_->Status()->BlogStatus(), u"coffee");
}

TEST_F(TopBlockControlTest, AChoiceWithoutACurrentStatusStillSwitches) {
  auto block = Shown();
  driver_.Tap(block->mpCurrentStatus);
  auto picker = Picker(block);
  ASSERT_TRUE(picker);
  // Taken away while the picker is open, so the handler finds no old status to compare with or to
  // copy the text from. It must still send the request and leave the new text empty.
  account_->Status(nullptr);
  Choose(picker, GUI::kStatusAway);
  EXPECT_EQ(SentAs("SetStatus").size(), 1u);
  ASSERT_TRUE(account_->Status());
  EXPECT_EQ(account_->Status()->Id(), GUI::kStatusAway);
  EXPECT_TRUE(account_->Status()->BlogStatus().IsEmpty());
}

TEST_F(TopBlockControlTest, EnterCommitsTheTextOnce) {
  auto block = Shown();
  account_->Microblog()->LastRecord(u"old");
  driver_.Tap(block->mpBlogText);
  EXPECT_EQ(block->mpBlogEdit->Visibility(), xaml::Visibility::Visible);
  EXPECT_EQ(block->mpBlogText->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(block->mpBlogEdit->Text(), u"old");
  // The whole of "old" is selected, three characters, so typing replaces the text instead of
  // adding to it.
  EXPECT_EQ(block->mpBlogEdit->SelectionLength(), 3);
  driver_.TypeText(block->mpBlogEdit, u"new text");
  driver_.PressKey(VirtualKey::Enter);
  EXPECT_EQ(block->mpBlogEdit->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_EQ(block->mpBlogText->Visibility(), xaml::Visibility::Visible);
  // Emptying the editor is what keeps the commit single: losing the focus may try to commit again,
  // but finds no text.
  EXPECT_TRUE(block->mpBlogEdit->Text().IsEmpty());
  EXPECT_EQ(account_->Microblog()->LastRecord(), u"new text");
  // The editor then loses the focus: it is empty, nothing more is sent.
  block->mpBlogEdit->RaiseRoutedEvent(xaml::RoutedEventId::LostFocus, make<xaml::RoutedEventArgs>());
  EXPECT_EQ(SentAs("SetMicroblog").size(), 1u);

  // Blanks are sent as typed; an empty editor sends nothing.
  driver_.Tap(block->mpBubble);
  block->mpBlogEdit->Text(u"  ");
  // The key is sent without naming a target, so the tap before it must have opened the editor and
  // given it the focus. This time the bubble does that, not the text.
  driver_.PressKey(VirtualKey::Enter);
  EXPECT_EQ(SentAs("SetMicroblog").size(), 1u);
  EXPECT_EQ(account_->Microblog()->LastRecord(), u"  ");
  driver_.Tap(block->mpBlogText);
  block->mpBlogEdit->Text(String());
  driver_.PressKey(VirtualKey::Enter);
  // Nothing is sent and the record stays at the two blanks: an empty editor leaves the old text
  // alone and does not delete it.
  EXPECT_TRUE(SentAs("SetMicroblog").empty());
  EXPECT_EQ(account_->Microblog()->LastRecord(), u"  ");
}

TEST_F(TopBlockControlTest, MailboxTapOpensTheWebPageForVelkinOnly) {
  auto block = Shown();
  // The tap only asks the core for an address. The page appears once AnswerWith has delivered one.
  driver_.Tap(block->mpMailBoxStatus);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Text(Sub(sent[0], u"gui_request_data"), u"operation_url_target_type"),
            "operation_url_target_user_mailbox_start_mobile");
  AnswerWith(sent[0], u"https://mail.example/start");
  // The qualification is needed: this fixture's own Shown() hides the base one, and it would build
  // another block instead of returning the page on screen.
  auto page = main_screen_test::MainScreenTest::Shown();
  ASSERT_TRUE(page);
  ASSERT_EQ(page->mpBrowser->NavigatedUris().size(), 1u);
  EXPECT_EQ(page->mpBrowser->NavigatedUris()[0], u"https://mail.example/start");
  EXPECT_EQ(page->mpWebViewTitle->Text(), u"user@velkin.net - New mail");
}

TEST_F(TopBlockControlTest, ATazuMailboxTapSendsNothing) {
  // The same tap as in the test before, on an account of the other network: not even the request
  // for an address may go out.
  auto block = Shown(u"123456", u"tazu");
  driver_.Tap(block->mpMailBoxStatus);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(TopBlockControlTest, NothingHappensOnceTheAccountIsGone) {
  auto block = make<TopBlockControl>();
  Frame()->Content(block);
  driver_.RunIdle();
  {
    // The account lives only in this scope and is deliberately not stored in account_, which would
    // keep it alive. Once the scope ends, RootIM() must come back empty.
    auto account = model_test::VelkinAccount(u"me@velkin.net");
    block->BindIM(account);
  }
  EXPECT_FALSE(block->RootIM());
  driver_.Tap(block->mpCurrentStatus);
  EXPECT_FALSE(block->StatusPopup()->IsOpen());
  driver_.Tap(block->mpMailBoxStatus);
  driver_.Tap(block->mpBlogText);
  // Gives Enter something to commit. With an empty editor nothing would be sent anyway, and the
  // check would prove nothing about the missing account.
  block->mpBlogEdit->Text(u"text");
  driver_.PressKey(VirtualKey::Enter);
  EXPECT_TRUE(root_.calls.empty());
}

TEST_F(TopBlockControlTest, BuiltSnappedStartsSnapped) {
  Frame();
  // The view is snapped before the block exists, so no later change tells the block about it. It
  // has to read the current state while it is being built.
  driver_.SetViewState(ApplicationViewState::Snapped);
  auto block = make<TopBlockControl>();
  auto groups = xaml::VisualStateManager::GetVisualStateGroups(
      platform::safe_cast<xaml::FrameworkElement>(block->Content()));
  ASSERT_TRUE(groups && groups->Size() > 0);
  ASSERT_TRUE(groups->GetAt(0)->CurrentState());
  EXPECT_EQ(groups->GetAt(0)->CurrentState()->Name(), u"Snapped");
  // Checks the effect as well as the state's name: the state must really have hidden the buttons.
  EXPECT_EQ(block->mpSocialButtons->Visibility(), xaml::Visibility::Collapsed);
}

}  // namespace
}  // namespace main_screen_test
