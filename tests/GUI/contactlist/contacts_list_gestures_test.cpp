// Row gestures and chat activation of the contact list: what each gesture
// raises and when, the unread-chat request and opening a contact's chat,
// with the main screen's tab control seen through the list's tab seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/contactlist/contacts_list.h"
#include "GUI/model/contact_active_controls.h"
#include "tests/GUI/contactlist/contacts_list_fixture.h"

namespace contacts_list_gestures_test {
namespace {

using contacts_list_test::ContactsListFixture;
using contacts_list_test::TemplateRoot;
using GUI::CContact;
using platform::make;
using platform::Ref;
using Texts = std::vector<std::string>;
namespace xaml = platform::xaml;
namespace input = platform::xaml::input;

// The list with the tab control's seam recorded.
class TabsList : public GUI::ContactsList {
 public:
  std::vector<std::int32_t> tabs;

 protected:
  void SelectMainTab(std::int32_t tab) override { tabs.push_back(tab); }
};

class ContactsListGesturesTest : public ContactsListFixture {
 protected:
  // ann (velkin): "home" with carl, dora and walt; carl and dora open chats.
  void SetUp() override {
    SignIn({{u"ann", u"velkin"}});
    ann_ = Account(u"ann", u"velkin");
    ASSERT_TRUE(ann_);
    carl_ = Add(ann_, u"carl", u"home");
    dora_ = Add(ann_, u"dora", u"home");
    walt_ = Add(ann_, u"walt", u"home");
    dispatcher_->GetSettings()->ShowInGroups(true);
    // The window of 400 is narrow; the gestures are checked full screen
    // unless a test snaps the view.
    driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::FullScreenLandscape);
    tabs_list_ = make<TabsList>();
    list_ = tabs_list_;
    Frame()->Content(list_);
    driver_.RunIdle();
    OpenChats()->AddContact(carl_);
    OpenChats()->AddContact(dora_);
    driver_.RunIdle();
    Rebuild();
    Journal();
  }
  void Rebuild() {
    list_->Rebuild();
    driver_.RunIdle();
  }
  Ref<xaml::UIElement> RootOf(const Ref<CContact>& c) { return TemplateRoot(ViewOf(c)); }
  Ref<CContact> Selected() const {
    auto row = platform::as<GUI::CContactDataItem>(list_->mpContactsListControl->SelectedTemplatedItem());
    return row ? row->Contact() : nullptr;
  }
  void RequestUnread() {
    hub_->LastUnreadMessageRequest.invoke(Ref<platform::Object>(hub_), make<GUI::CLastUnreadMessageRequestArgs>());
    driver_.RunIdle();
  }

  Ref<GUI::CBaseIM> ann_;
  Ref<CContact> carl_, dora_, walt_;
  Ref<TabsList> tabs_list_;
};

TEST_F(ContactsListGesturesTest, TapKeepsTheSelectionRightTapSelectsFirst) {
  ASSERT_TRUE(list_->SelectContact(walt_, false));
  TakeEvents();
  driver_.Tap(RootOf(carl_));
  EXPECT_EQ(TakeEvents(), (Texts{"activated carl"}));
  EXPECT_EQ(Selected(), walt_);
  driver_.RightTap(RootOf(dora_));
  EXPECT_EQ(TakeEvents(), (Texts{"selected dora", "right dora"}));
  EXPECT_EQ(Selected(), dora_);
}

TEST_F(ContactsListGesturesTest, DoubleTapIsRaisedOnlyAfterTheQueueRuns) {
  auto root = RootOf(walt_);
  ASSERT_TRUE(root);
  auto args = make<input::DoubleTappedRoutedEventArgs>();
  root->RaiseRoutedEvent(xaml::RoutedEventId::DoubleTapped, args);
  EXPECT_TRUE(args->Handled());
  EXPECT_TRUE(TakeEvents().empty());
  driver_.RunIdle();
  EXPECT_EQ(TakeEvents(), (Texts{"double walt"}));
}

TEST_F(ContactsListGesturesTest, HoldsRaiseOnStartedOnly) {
  auto root = RootOf(walt_);
  ASSERT_TRUE(root);
  struct Case {
    input::HoldingState state;
    bool raised;
  };
  for (const Case c : {Case{input::HoldingState::Completed, false}, Case{input::HoldingState::Canceled, false},
                       Case{input::HoldingState::Started, true}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    auto args = make<input::HoldingRoutedEventArgs>();
    args->HoldingState(c.state);
    root->RaiseRoutedEvent(xaml::RoutedEventId::Holding, args);
    EXPECT_EQ(args->Handled(), c.raised);
    EXPECT_EQ(TakeEvents(), c.raised ? Texts{"hold walt"} : Texts{});
  }
}

TEST_F(ContactsListGesturesTest, AnElementWithoutARowRaisesNothing) {
  auto root = RootOf(walt_);
  ASSERT_TRUE(root);
  platform::as<xaml::FrameworkElement>(root)->DataContext(make<GUI::CGroup>(u"not a row"));
  auto tap = make<input::TappedRoutedEventArgs>();
  root->RaiseRoutedEvent(xaml::RoutedEventId::Tapped, tap);
  auto right = make<input::RightTappedRoutedEventArgs>();
  root->RaiseRoutedEvent(xaml::RoutedEventId::RightTapped, right);
  root->RaiseRoutedEvent(xaml::RoutedEventId::DoubleTapped, make<input::DoubleTappedRoutedEventArgs>());
  driver_.RunIdle();
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(tap->Handled());
  EXPECT_TRUE(right->Handled());
}

TEST_F(ContactsListGesturesTest, UnreadRequest) {
  // None unread: nothing.
  RequestUnread();
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_TRUE(tabs_list_->tabs.empty());
  // Both unread: the first of the open-chats section wins.
  carl_->UnreadMessageCount(2);
  dora_->UnreadMessageCount(1);
  Ref<CContact> first;
  for (const auto& item : *list_->ActiveChat()->GetItems()) {
    if (auto row = platform::as<GUI::CContactDataItem>(item); row && !first) first = row->Contact();
  }
  ASSERT_TRUE(first);
  RequestUnread();
  EXPECT_EQ(TakeEvents(), (Texts{"selected " + first->Login().ToUtf8()}));
  EXPECT_EQ(tabs_list_->tabs, (std::vector<std::int32_t>{0}));
  // Snapped: also activated.
  list_->SelectContact(walt_, false);
  TakeEvents();
  driver_.SetViewState(platform::ui::viewmanagement::ApplicationViewState::Snapped);
  RequestUnread();
  EXPECT_EQ(TakeEvents(),
            (Texts{"selected " + first->Login().ToUtf8(), "activated " + first->Login().ToUtf8()}));
  EXPECT_EQ(tabs_list_->tabs, (std::vector<std::int32_t>{0, 0}));
}

TEST_F(ContactsListGesturesTest, OpenContactChat) {
  // A contact without a row: raised, remembered, selected after the next
  // rebuild that gives it one.
  auto eve = ann_->CreateContact();
  eve->Login(u"eve");
  eve->Status(ann_->CreateStatus(GUI::kStatusOnline, 1));
  list_->OpenContactChat(eve, 2);
  EXPECT_EQ(TakeEvents(), (Texts{"activated eve"}));
  EXPECT_EQ(list_->RememberedContact(), eve);
  EXPECT_EQ(eve->ActiveControls()->TabIndex(), 2);
  EXPECT_TRUE(tabs_list_->tabs.empty());
  ann_->GetContacts()->SetContact(u"home", eve);
  Rebuild();
  EXPECT_EQ(Selected(), eve);
  EXPECT_EQ(TakeEvents(), (Texts{"selected eve"}));
  // With a row: the tab is selected; -1 leaves the tabs and the contact's
  // tab state alone.
  list_->OpenContactChat(walt_, 1);
  EXPECT_EQ(Selected(), walt_);
  EXPECT_EQ(tabs_list_->tabs, (std::vector<std::int32_t>{1}));
  walt_->ActiveControls()->TabIndex(3);
  list_->OpenContactChat(walt_, -1);
  EXPECT_EQ(tabs_list_->tabs, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(walt_->ActiveControls()->TabIndex(), 3);
  // Another content in the window: the root frame comes back.
  auto other = make<xaml::controls::Grid>();
  xaml::Window::Current()->Content(other);
  list_->OpenContactChat(walt_, -1);
  EXPECT_EQ(xaml::Window::Current()->Content(), Ref<xaml::UIElement>(Frame()));
}

TEST_F(ContactsListGesturesTest, RemovingAContactForgetsItAndClearsTheSelection) {
  ASSERT_TRUE(list_->SelectContact(walt_, false));
  for (auto* event : {&hub_->RemoveContact, &hub_->RemoveContactConfirmed}) {
    list_->SelectContact(walt_, false);
    event->invoke(Ref<platform::Object>(hub_), make<GUI::CRemoveContactArgs>());
    EXPECT_EQ(list_->RememberedContact(), nullptr);
    EXPECT_EQ(Selected(), nullptr);
  }
}

}  // namespace
}  // namespace contacts_list_gestures_test
