// The group-chat screens' pieces: the add-member tile of the member grid
// (fixed style and key, one tap handler on its current container, Close)
// and the members block of the chat view (rows of three avatars, the
// members request, the chat's change notices, pointer highlight and the
// tap that opens the chat's profile).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/Controls/small_avatar.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/group.h"
#include "GUI/search/add_contact_data_item.h"
#include "GUI/search/multichat_contacts_block.h"
#include "GUI/search/search_types.h"
#include "GUI/search/small_avatar_args.h"
#include "platform/core/exception.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/navigation/navigation_args.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// ---- add-member tile -------------------------------------------------------

class AddMemberTileTest : public ::testing::Test {
 protected:
  // Adds a counting handler to ItemTapped and returns the counter's index for Count. The counter
  // is a shared pointer held by both the handler and counts_, so it can still be read after the
  // tile is gone. Every raise must carry a sender and a null argument.
  int Taps(const Ref<AddContactDataItem>& tile) {
    auto count = std::make_shared<int>(0);
    tile->ItemTapped.add([count](const Ref<platform::Object>& sender, const Ref<platform::Object>& arg) {
      EXPECT_TRUE(sender);
      EXPECT_FALSE(arg);
      ++*count;
    });
    counts_.push_back(count);
    return static_cast<int>(counts_.size()) - 1;
  }
  int Count(int id) const { return *counts_[static_cast<std::size_t>(id)]; }

  xaml::testing::XamlTestDriver driver_;
  std::vector<std::shared_ptr<int>> counts_;
};

// Two separate tiles are held to the same literals, which shows that the style name and key are
// constants of the class and not made per instance.
TEST_F(AddMemberTileTest, FixedStyleKeyAndSelection) {
  auto a = make<AddContactDataItem>();
  auto b = make<AddContactDataItem>();
  for (const auto& tile : {a, b}) {
    EXPECT_EQ(tile->GetStyleName(), u"AddContactDataItemTemplate");
    EXPECT_EQ(tile->GetKey(), u"{41338684-9AFE-442B-936A-9CD60D2380B7}");
    EXPECT_FALSE(tile->ViewItem());
    EXPECT_FALSE(tile->ColorAnimation());
    EXPECT_FALSE(tile->HeightAnimation());
    EXPECT_FALSE(tile->IsSelectable());
    // The setter takes true without complaint, yet the getter still reports false, so whoever
    // writes selection onto the tile cannot mark it selected.
    tile->IsSelected(true);
    EXPECT_FALSE(tile->IsSelected());
  }
  // The recorder is attached before the two setters run, so its empty list means that they store
  // their values without raising a change notice.
  model_test::ChangeRecorder changes(*a);
  a->DefaultColor(xaml::Color{1, 2, 3, 4});
  a->DefaultHeight(48.5);
  EXPECT_EQ(a->DefaultColor(), (xaml::Color{1, 2, 3, 4}));
  EXPECT_EQ(a->DefaultHeight(), 48.5);
  EXPECT_TRUE(changes.Names().empty());
}

TEST_F(AddMemberTileTest, OneHandlerOnTheCurrentContainer) {
  auto tile = make<AddContactDataItem>();
  const int taps = Taps(tile);
  auto a = make<controls::GridViewItem>();
  auto b = make<controls::GridViewItem>();
  // A step first acts on the tile and then taps `tap`, which need not be the container the tile
  // now holds. That is how a container that was let go is shown to be deaf.
  struct Step {
    const char* what;
    std::function<void()> act;
    Ref<controls::SelectorItem> tap;
    int expected;  // taps counted after the step's tap
  };
  // The count runs on through all the steps and is not reset. It goes 0, 1, 2 while A is held,
  // stays 2 when A is tapped after the move to B, becomes 3 on B and stays 3 after null.
  const std::vector<Step> steps = {
      {"null while none is held", [&] { tile->ViewItem(nullptr); }, a, 0},
      {"A", [&] { tile->ViewItem(a); }, a, 1},
      {"A again: still one handler", [&] { tile->ViewItem(a); }, a, 2},
      {"A to B: A is deaf", [&] { tile->ViewItem(b); }, a, 2},
      {"B hears", [] {}, b, 3},
      {"null: B is deaf", [&] { tile->ViewItem(nullptr); }, b, 3},
  };
  for (const auto& s : steps) {
    s.act();
    driver_.Tap(s.tap);
    EXPECT_EQ(Count(taps), s.expected) << s.what;
  }
  // The last step left the tile without a container, so this also shows that one can be taken
  // again after null.
  tile->ViewItem(b);
  EXPECT_EQ(tile->ViewItem(), b);
}

TEST_F(AddMemberTileTest, ATapAfterReleaseRaisesNothing) {
  auto tile = make<AddContactDataItem>();
  const int taps = Taps(tile);
  auto item = make<controls::GridViewItem>();
  tile->ViewItem(item);
  driver_.Tap(item);
  EXPECT_EQ(Count(taps), 1);
  tile = nullptr;
  driver_.Tap(item);  // the handler held the tile weakly
  EXPECT_EQ(Count(taps), 1);
}

// Closing empties ItemTapped and lets go of the container, so a later tap counts nothing. IsClosed
// and ItemTapped can still be read afterwards, while the other members tried here throw
// ObjectDisposedException.
TEST_F(AddMemberTileTest, CloseRunsOnceAndDisposes) {
  auto tile = make<AddContactDataItem>();
  const int taps = Taps(tile);
  auto item = make<controls::GridViewItem>();
  tile->ViewItem(item);
  tile->Close();
  tile->Close();  // the second does nothing
  EXPECT_TRUE(tile->IsClosed());
  EXPECT_TRUE(tile->ItemTapped.empty());
  driver_.Tap(item);
  EXPECT_EQ(Count(taps), 0);
  EXPECT_THROW(tile->GetStyleName(), platform::ObjectDisposedException);
  EXPECT_THROW(tile->ViewItem(), platform::ObjectDisposedException);
  EXPECT_THROW(tile->DefaultHeight(1), platform::ObjectDisposedException);
}

// Fills an empty registry through RegisterSearchTypes and creates the tile by name alone, without
// using its C++ type.
TEST_F(AddMemberTileTest, TypeEntry) {
  xaml::markup::XamlTypeRegistry registry;
  RegisterSearchTypes(registry);
  auto type = registry.GetXamlType(u"GUI.AddContactDataItem");
  ASSERT_TRUE(type && type->activator);
  auto tile = type->activator();
  EXPECT_EQ(tile->GetRuntimeClassName(), u"GUI.AddContactDataItem");
  for (const char16_t* name : {u"ViewItem", u"IsSelectable", u"IsSelected", u"DefaultColor", u"DefaultHeight",
                               u"ColorAnimation", u"HeightAnimation"}) {
    EXPECT_TRUE(registry.FindMember(u"GUI.AddContactDataItem", name)) << String(name).ToUtf8();
  }
  // IsSelectable can be found but has no setter: by name it can be read and not written.
  EXPECT_FALSE(registry.FindMember(u"GUI.AddContactDataItem", u"IsSelectable")->setter);
}

// ---- group-chat members block ------------------------------------------------

class MembersBlockTest : public ::testing::Test {
 protected:
  // The block's tap navigates by type name. An empty page under that name lets the navigation
  // succeed without building the real profile page.
  void SetUp() override {
    xaml::TypeActivator::Register(u"GUI.MultichatProfilePage", [] { return make<controls::Page>(); });
  }

  // Makes a chat whose members are in place before a block sees it. chats_ keeps it alive for the
  // test, because the block's own hold does not: clearing chats_ makes the block's Contact() null.
  Ref<CContact> Chat(const char16_t* login, int members) {
    auto chat = account_->CreateContact();
    chat->Login(login);
    chat->IsMultichat(true);
    chat->IM(account_);
    chat->MultichatContacts()->AddContacts(Members(members));
    chats_.push_back(chat);
    return chat;
  }
  // next_ runs on across calls, so logins never repeat within a test. A first call for 3 gives m0
  // to m2, and the next call starts at m3.
  Ref<platform::Vector<Ref<CContact>>> Members(int count) {
    auto list = make<platform::Vector<Ref<CContact>>>();
    for (int i = 0; i < count; ++i) {
      auto m = account_->CreateContact();
      m->Login(String::FromUtf8("m" + std::to_string(next_++) + "@velkin.net"));
      list->Append(m);
    }
    return list;
  }
  // Avatars per row.
  static std::vector<std::uint32_t> Rows(const Ref<MultichatContactsBlock>& block) {
    // The cast requires each child of the vertical panel to be a row panel of its own. Seven
    // members read as {3, 3, 1}.
    std::vector<std::uint32_t> rows;
    auto children = block->VerticalPanel->Children();
    for (std::uint32_t i = 0; i < children->Size(); ++i) {
      rows.push_back(platform::safe_cast<controls::StackPanel>(children->GetAt(i))->Children()->Size());
    }
    return rows;
  }
  // Members requests posted to the core so far.
  std::size_t MemberRequests() {
    // The UI loop has to drain first, since it may still hold the work that posts to the core.
    // RunPosted then delivers those calls to the recorder, and only after that is the count
    // complete.
    driver_.RunIdle();
    gui_->root.RunPosted();
    std::size_t n = 0;
    for (const auto& c : gui_->root.Of("OnGuiRequest")) {
      if (model_test::TextAt(c, u"gui_request_type") == u"gui_request_type_multichat_contacts") ++n;
    }
    return n;
  }
  platform::ui::CoreCursorType Cursor() const {
    return xaml::Window::Current()->CoreWindow()->PointerCursor()->Type();
  }

  // Members are destroyed in reverse order of declaration, so the chats and the account go before
  // the dispatcher, and the dispatcher before the driver. Keep this order when adding fields.
  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<CBaseIM> account_ = model_test::VelkinAccount(u"me@velkin.net");
  std::vector<Ref<CContact>> chats_;
  int next_ = 0;
};

TEST_F(MembersBlockTest, RowsOfThree) {
  struct Case {
    int members;
    std::vector<std::uint32_t> rows;
  } cases[] = {{3, {3}}, {4, {3, 1}}, {7, {3, 3, 1}}, {1, {1}}};
  for (const auto& c : cases) {
    // Each case gets a new block and chat, but the recorded requests add up over the loop. A
    // request made in any earlier case would therefore fail the zero check of the later ones too.
    auto block = make<MultichatContactsBlock>();
    auto chat = Chat(u"chat@conference", c.members);
    block->Contact(chat);
    EXPECT_EQ(Rows(block), c.rows) << c.members;
    EXPECT_EQ(MemberRequests(), 0u) << c.members;  // the members were there
  }
}

TEST_F(MembersBlockTest, AvatarsShowTheMembersPictures) {
  auto block = make<MultichatContactsBlock>();
  auto chat = Chat(u"chat@conference", 2);
  auto args = make<SmallAvatarArgs>(String(u"ms-appx:///a.png"), String(u"ms-appx:///b.png"));
  auto first = chat->MultichatContacts()->GetFirstContact();
  // The picture is set before the chat is shown, so the avatar has to pick it up while the row is
  // being built. The last check compares with what the contact itself returns.
  first->SmallAvatarParams(args);
  block->Contact(chat);
  auto row = platform::safe_cast<controls::StackPanel>(block->VerticalPanel->Children()->GetAt(0));
  EXPECT_EQ(row->Orientation(), controls::Orientation::Horizontal);
  auto avatar = platform::safe_cast<SmallAvatar>(row->Children()->GetAt(0));
  EXPECT_EQ(avatar->Width(), 54);
  EXPECT_EQ(avatar->Height(), 54);
  EXPECT_EQ(avatar->Avatar(), first->SmallAvatarParams());
}

TEST_F(MembersBlockTest, AnEmptyChatAsksOnceAndFillsWhenTheMembersArrive) {
  auto block = make<MultichatContactsBlock>();
  auto chat = Chat(u"chat@conference", 0);
  chat->Nick(u"Weekend");
  block->Contact(chat);
  EXPECT_TRUE(Rows(block).empty());
  EXPECT_EQ(block->mpNickText->Text(), u"Weekend");
  EXPECT_EQ(MemberRequests(), 1u);
  block->Contact(chat);  // shown again while the answer is pending
  EXPECT_EQ(MemberRequests(), 1u);

  // The new list is filled before it is handed to the chat. The block rebuilds on the notice that
  // SetMultichatContacts raises, and four members then give a full row and a row of one.
  auto members = make<MultichatContactsList>();
  members->AddContacts(Members(4));
  chat->SetMultichatContacts(members);
  EXPECT_EQ(Rows(block), (std::vector<std::uint32_t>{3, 1}));
  chat->SetMultichatContacts(members);  // repeated notices never add rows
  chat->SetMultichatContacts(members);
  EXPECT_EQ(Rows(block), (std::vector<std::uint32_t>{3, 1}));
  chat->RaisePropertyChanged(u"Nick");  // another name: rows stay
  EXPECT_EQ(Rows(block), (std::vector<std::uint32_t>{3, 1}));
}

TEST_F(MembersBlockTest, ANewChatClearsTheRowsAndTakesTheSubscription) {
  auto block = make<MultichatContactsBlock>();
  auto first = Chat(u"first@conference", 0);
  block->Contact(first);
  auto second = Chat(u"second@conference", 7);
  block->Contact(second);
  EXPECT_EQ(Rows(block), (std::vector<std::uint32_t>{3, 3, 1}));
  auto third = Chat(u"third@conference", 0);
  block->Contact(third);
  EXPECT_TRUE(Rows(block).empty());  // no other chat's members
  // The first and third chats were empty and asked once each. The second came with seven members
  // and asked for nothing.
  EXPECT_EQ(MemberRequests(), 2u);

  // The first chat's answer is no longer followed.
  auto late = make<MultichatContactsList>();
  late->AddContacts(Members(2));
  first->SetMultichatContacts(late);
  EXPECT_TRUE(Rows(block).empty());
  // The answer to the chat now shown still fills the block, so the subscription has moved to it
  // and was not merely dropped. Five members give {3, 2}.
  auto answer = make<MultichatContactsList>();
  answer->AddContacts(Members(5));
  third->SetMultichatContacts(answer);
  EXPECT_EQ(Rows(block), (std::vector<std::uint32_t>{3, 2}));
}

TEST_F(MembersBlockTest, AnEmptyNickShowsTheLogin) {
  auto block = make<MultichatContactsBlock>();
  auto chat = Chat(u"chat-7@conference", 1);
  chat->Nick(String());
  block->Contact(chat);
  EXPECT_EQ(block->mpNickText->Text(), u"chat-7@conference");
}

TEST_F(MembersBlockTest, PointerHighlightsAndTapOpensTheProfile) {
  auto block = make<MultichatContactsBlock>();
  auto chat = Chat(u"chat@conference", 2);
  block->Contact(chat);
  driver_.PointerEnter(block->RootGrid);
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Hand);
  auto brush = platform::as<xaml::media::SolidColorBrush>(block->RootGrid->Background());
  // The cast gives null for any other kind of brush, and the assertion stops the test before the
  // colour is read through it.
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->Color(), (xaml::Color{40, 100, 153, 203}));
  driver_.PointerExit(block->RootGrid);
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Arrow);
  EXPECT_FALSE(block->RootGrid->Background());

  auto frame = gui_->GetActivePages()->GetRootFrame();
  Ref<platform::Object> parameter;
  // The parameter is handed over with the navigation event, so the handler must be in place before
  // the tap.
  frame->Navigated.add([&](Ref<platform::Object>, Ref<xaml::navigation::NavigationEventArgs> e) {
    parameter = e->Parameter();
  });
  // The pointer enters again because the exit above has already reset everything. Without it, the
  // cursor and background checks after the tap would pass even if the tap reset nothing.
  driver_.PointerEnter(block->RootGrid);
  driver_.Tap(block->RootGrid);
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Arrow);
  EXPECT_FALSE(block->RootGrid->Background());
  EXPECT_EQ(frame->CurrentSourcePageType().Name, u"GUI.MultichatProfilePage");
  // The page receives the chat wrapped in a ContactRef and not the contact itself.
  auto ref = platform::as<ContactRef>(parameter);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Contact(), chat);
}

TEST_F(MembersBlockTest, TapAfterTheChatIsGoneOnlyResets) {
  auto block = make<MultichatContactsBlock>();
  block->Contact(Chat(u"chat@conference", 1));
  // This drops the last strong reference to the chat, since Chat() was called without keeping its
  // result.
  chats_.clear();
  EXPECT_FALSE(block->Contact());
  auto frame = gui_->GetActivePages()->GetRootFrame();
  // Taken before the tap, so an unchanged name afterwards shows that no page was opened for the
  // missing chat.
  const auto before = frame->CurrentSourcePageType().Name;
  driver_.PointerEnter(block->RootGrid);
  driver_.Tap(block->RootGrid);
  EXPECT_EQ(Cursor(), platform::ui::CoreCursorType::Arrow);
  EXPECT_FALSE(block->RootGrid->Background());
  EXPECT_EQ(frame->CurrentSourcePageType().Name, before);
}

}  // namespace
