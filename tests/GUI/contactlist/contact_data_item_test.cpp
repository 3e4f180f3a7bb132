// Contact rows over real accounts, groups and contacts: styles, keys, the
// notices a row raises, its container and account subscriptions, the
// selection animation, drops and disposal.
#include "GUI/contactlist/contact_data_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI/model/group.h"
#include "GUI/settings/settings.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/media/animation/animation.h"
#include "tests/GUI/contactlist/row_test_support.h"
#include "tests/GUI/model/model_test_support.h"

namespace {

using GUI::CActiveChatContactDataItem;
using GUI::CContact;
using GUI::CContactDataItem;
using GUI::CValueContainer;
using model_test::ChangeRecorder;
using platform::make;
using platform::Ref;
using platform::String;
using platform::xaml::Visibility;
namespace controls = platform::xaml::controls;
using Names = std::vector<std::string>;

// Contact(), account_, gui_ and Flush() come from the rig, so the rows here sit on a real model
// and a real settings object, and a test changes those instead of stubbing the row.
class ContactRowTest : public model_test::AccountOperationsRig<GUI::CVelkinIM> {
 protected:
  // The contact is set through the property after construction, before any test attaches a
  // recorder, so notices raised by the set-up are not counted.
  template <class Row = CContactDataItem>
  Ref<Row> RowOf(const Ref<CContact>& contact) {
    auto row = make<Row>();
    row->Contact(contact);
    return row;
  }
  // Raises the container's Drop event directly, with the container as sender. The row's handler
  // has run by the time this returns, so a test can read Handled at once.
  static void Drop(const Ref<controls::ListViewItem>& container, const Ref<platform::xaml::input::DragEventArgs>& e) {
    container->Drop.invoke(Ref<platform::Object>(container), e);
  }
  std::size_t MovesSent() { return row_test::CountMoves(Flush()); }
};

TEST_F(ContactRowTest, StyleTable) {
  auto ann = Contact(u"ann", u"home");
  struct Case {
    bool active, multichat, avatars;
    const char16_t* style;
  };
  // All eight combinations of the three flags. Names are compared whole, and the last one has
  // NoImage before ItemStyle where the other no-avatar names have it after Item, so keep its word
  // order.
  const Case cases[] = {
      {false, true, true, u"ContactListMultichatItemStyle"},
      {false, true, false, u"ContactListMultichatItemNoImageStyle"},
      {false, false, true, u"ContactListItemStyle"},
      {false, false, false, u"ContactListItemNoImageStyle"},
      {true, true, true, u"ContactListActiveMultichatItemStyle"},
      {true, true, false, u"ContactListActiveMultichatItemNoImageStyle"},
      {true, false, true, u"ContactListActiveChatContactItemStyle"},
      {true, false, false, u"ContactListActiveChatContactNoImageItemStyle"},
  };
  // Both rows are made once over the same contact and reused for every case, so a row that cached
  // its style name would fail from the second case of its kind on.
  auto plain = RowOf(ann);
  auto active = RowOf<CActiveChatContactDataItem>(ann);
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.style).ToUtf8());
    ann->IsMultichat(c.multichat);
    gui_->GetSettings()->ShowAvatars(c.avatars);  // read at every call
    EXPECT_EQ((c.active ? active->GetStyleName() : plain->GetStyleName()), String(c.style));
  }
}

TEST_F(ContactRowTest, KeysNameTheNetworkAndAGoneContactHasNone) {
  // The same login on two accounts must give two keys. The part after ### follows the contact's
  // own account, which keeps equal logins on different networks apart.
  auto tazu = model_test::TazuAccount(u"777");
  auto t = tazu->CreateContact();
  t->Login(u"12345");
  EXPECT_EQ(CContactDataItem::GetContactKey(t), u"12345###tazu");
  EXPECT_EQ(RowOf(Contact(u"12345", u"home"))->GetKey(), u"12345###velkin");
  EXPECT_EQ(CContactDataItem::GetContactKey(nullptr), u"");
  auto row = RowOf(t);
  // This releases the last strong reference to the contact. The row must hold it weakly, and each
  // getter has to cope with finding it gone.
  t = nullptr;
  EXPECT_EQ(row->GetKey(), u"");
  EXPECT_EQ(row->FeatureImage(), nullptr);
  EXPECT_EQ(row->IsInvisibleImageVisibility(), Visibility::Collapsed);
}

TEST_F(ContactRowTest, SelectionNoticesAndImages) {
  auto ann = Contact(u"ann", u"home");
  auto row = RowOf(ann);
  ChangeRecorder heard(*row);
  row->IsSelected(true);
  // Setting the same value again is deliberate: the setter does not compare, so two calls give two
  // full rounds of three notices, six in all.
  row->IsSelected(true);
  EXPECT_EQ(heard.Names(), (Names{"IsSelected", "FeatureImage", "DefaultColor", "IsSelected", "FeatureImage",
                                  "DefaultColor"}));
  EXPECT_EQ(row->FeatureImage(), ann->SelectedFeatureImage());
  row->IsSelected(false);
  EXPECT_EQ(row->FeatureImage(), ann->FeatureImage());
  heard.Clear();
  // DefaultColor raises a notice under its own name, while DefaultHeight stores its value
  // silently. That is why two setters leave one record.
  row->DefaultColor(platform::xaml::Color{255, 1, 2, 3});
  row->DefaultHeight(40);
  EXPECT_EQ(heard.Names(), Names{"DefaultColor"});
  EXPECT_EQ(row->DefaultHeight(), 40);
}

TEST_F(ContactRowTest, ContactNoticesAndUnreadMarks) {
  auto ann = Contact(u"ann", u"home");
  auto row = RowOf<CActiveChatContactDataItem>(ann);
  ChangeRecorder heard(*row);
  ann->IsInvisible(true);
  EXPECT_EQ(row->IsInvisibleImageVisibility(), Visibility::Visible);
  heard.Clear();
  // Four names go in and three notices come out, all called FeatureImage. The row translates a
  // contact's property names into its own, so a bound view never hears SelectedFeatureImage or
  // Status from it.
  for (const char16_t* name : {u"FeatureImage", u"SelectedFeatureImage", u"Status", u"Nick"}) {
    ann->RaisePropertyChanged(name);
  }
  EXPECT_EQ(heard.Names(), (Names{"FeatureImage", "FeatureImage", "FeatureImage"}));
  heard.Clear();
  EXPECT_EQ(row->HasUnreadMessage(), Visibility::Collapsed);
  EXPECT_EQ(row->FeatureImageVisibility(), Visibility::Visible);
  // The unread mark and the feature image take turns: at 3 the mark shows and the image collapses,
  // at 0 it is the other way round. Both notices are needed, or one of the two would stay stale on
  // screen.
  ann->UnreadMessageCount(3);
  EXPECT_EQ(heard.Names(), (Names{"HasUnreadMessage", "FeatureImageVisibility"}));
  EXPECT_EQ(row->HasUnreadMessage(), Visibility::Visible);
  EXPECT_EQ(row->FeatureImageVisibility(), Visibility::Collapsed);
  ann->UnreadMessageCount(0);
  EXPECT_EQ(row->HasUnreadMessage(), Visibility::Collapsed);
  EXPECT_EQ(row->FeatureImageVisibility(), Visibility::Visible);
  row->DebugOutput(u"ignored");
  EXPECT_EQ(row->DebugOutput(), u"");
}

TEST_F(ContactRowTest, AccountStatusReachesOnlyAttachedRowsOnce) {
  auto ann = Contact(u"ann", u"home");
  // Two rows over one contact, of which only the first gets a container. The account's Status
  // notice must reach a row only while it has one.
  auto attached = RowOf(ann), loose = RowOf(ann);
  ChangeRecorder heard_attached(*attached), heard_loose(*loose);
  auto first = make<controls::ListViewItem>(), second = make<controls::ListViewItem>();
  attached->ViewItem(first);
  EXPECT_TRUE(first->AllowDrop());
  attached->ViewItem(nullptr);
  attached->ViewItem(second);
  // A second subscription here would show up as two FeatureImage notices for the single Status
  // change below.
  attached->ViewItem(second);  // attached again without a detach
  account_->RaisePropertyChanged(u"Status");
  EXPECT_EQ(heard_attached.Names(), Names{"FeatureImage"});
  EXPECT_TRUE(heard_loose.Names().empty());
  // The first container no longer reaches the row; the second once.
  auto stale = row_test::DropOf(nullptr, false);
  // The arguments arrive with Handled already true, and the row's handler clears it when there is
  // no row to take. So true here means that nobody listened, and false on the second container
  // means that the row did.
  Drop(first, stale);
  EXPECT_TRUE(stale->Handled());
  auto live = row_test::DropOf(nullptr, false);
  Drop(second, live);
  EXPECT_FALSE(live->Handled());
  attached->ViewItem(nullptr);
  heard_attached.Clear();
  // Detaching must end the account subscription as well as the container's, so this notice goes
  // unheard.
  account_->RaisePropertyChanged(u"Status");
  EXPECT_TRUE(heard_attached.Names().empty());
}

TEST_F(ContactRowTest, SelectionAnimationTargetsTheRowGrid) {
  auto row = RowOf(Contact(u"ann", u"home"));
  EXPECT_EQ(row->ColorAnimation(), nullptr);
  auto bare = make<controls::ListViewItem>();
  // Three outcomes are kept apart: no container gives null, a container without the named grid
  // gives an empty list, and one with it gives a single animation.
  row->ViewItem(bare);
  auto none = row->ColorAnimation();
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Size(), 0u);
  EXPECT_NE(row->ColorAnimation(), none);  // a new list per read

  auto container = make<controls::ListViewItem>();
  auto holder = make<controls::StackPanel>();
  auto grid = make<controls::Grid>();
  grid->Name(u"ContactDataField");
  holder->Children()->Append(grid);
  container->Content(holder);
  // Measuring runs layout over the content first, so the container has child elements to search.
  // The grid sits inside a StackPanel, so the search has to go below the direct content.
  container->Measure({200, 40});
  row->ViewItem(nullptr);
  row->ViewItem(container);
  auto list = row->ColorAnimation();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Size(), 1u);
  auto color = platform::as<platform::xaml::media::animation::ColorAnimation>(list->GetAt(0));
  ASSERT_TRUE(color);
  namespace anim = platform::xaml::media::animation;
  EXPECT_EQ(anim::Storyboard::GetTarget(color), Ref<platform::xaml::DependencyObject>(grid));
  EXPECT_EQ(anim::Storyboard::GetTargetProperty(color), u"(UIElement.Background).(SolidColorBrush.Color)");
  auto ease = platform::as<anim::CircleEase>(color->EasingFunction());
  ASSERT_TRUE(ease);
  EXPECT_EQ(ease->EasingMode(), anim::EasingMode::EaseIn);
  // With From left null the animation starts at whatever colour the background has at that moment,
  // so an interrupted selection does not jump.
  EXPECT_EQ(color->From(), nullptr);
  EXPECT_EQ(row->HeightAnimation(), nullptr);

  // The name matches but the element is a Border, not a Grid. This must throw instead of giving
  // the empty list that a missing element gives.
  auto wrong = make<controls::ListViewItem>();
  auto border = make<controls::Border>();
  border->Name(u"ContactDataField");
  wrong->Content(border);
  wrong->Measure({200, 40});
  row->ViewItem(nullptr);
  row->ViewItem(wrong);
  EXPECT_THROW(row->ColorAnimation(), platform::InvalidCastException);
}

TEST_F(ContactRowTest, DropTable) {
  auto ann = Contact(u"ann", u"home");
  auto bob = Contact(u"bob", u"work");
  auto sam = Contact(u"sam", GUI::kSuggestGroupId);
  auto tim = Contact(u"tim", GUI::kTemporaryGroupId);
  // Discards what making the four contacts sent, so that the first case counts only its own moves.
  Flush();
  auto target = RowOf(ann);
  auto on_temporary = RowOf(tim);
  auto open_chat = RowOf<CActiveChatContactDataItem>(ann);
  struct Case {
    const char* name;
    Ref<CContactDataItem> row;
    Ref<platform::Object> dragged;
    bool with_key;
    bool handled;
    std::size_t moves;
  };
  // Only the last case may send a move: bob from "work" dropped on ann in "home". Each other case
  // changes one condition, such as the source group, the target group, the kind of target row or
  // the dragged entry, and must send none.
  const Case cases[] = {
      {"suggested source", target, RowOf(sam), true, true, 0},
      {"target group not native", on_temporary, RowOf(bob), true, true, 0},
      {"open-chat row", open_chat, RowOf(bob), true, false, 0},
      {"no entry", target, RowOf(bob), false, false, 0},
      {"entry not a row", target, make<CValueContainer>(), true, false, 0},
      {"valid", target, RowOf(bob), true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = make<controls::ListViewItem>();
    c.row->ViewItem(container);
    auto e = row_test::DropOf(c.dragged, c.with_key);
    Drop(container, e);
    // The target row is shared by several cases, so it is detached before the next case gives it a
    // new container.
    c.row->ViewItem(nullptr);
    EXPECT_EQ(e->Handled(), c.handled);
    EXPECT_EQ(MovesSent(), c.moves);
  }
}

TEST_F(ContactRowTest, DisposeOnceDropsEverySubscription) {
  auto ann = Contact(u"ann", u"home");
  auto row = RowOf(ann);
  auto container = make<controls::ListViewItem>();
  row->ViewItem(container);
  int heard = 0;
  // Added before Dispose, so the final count of 0 also shows that disposing raises no notice
  // itself.
  row->PropertyChanged.add([&](auto, auto) { ++heard; });
  row->Dispose();
  row->Dispose();
  ann->RaisePropertyChanged(u"Status");
  account_->RaisePropertyChanged(u"Status");
  auto e = row_test::DropOf(nullptr, false);
  Drop(container, e);
  // Still true, as the arguments were made: the container's Drop no longer reaches the row.
  EXPECT_TRUE(e->Handled());
  EXPECT_EQ(heard, 0);
  EXPECT_THROW(row->IsSelected(true), platform::ObjectDisposedException);
  EXPECT_THROW(row->Contact(), platform::ObjectDisposedException);
}

TEST_F(ContactRowTest, HandlersHoldTheRowWeakly) {
  auto ann = Contact(u"ann", u"home");
  auto container = make<controls::ListViewItem>();
  platform::WeakRef<CContactDataItem> weak;
  {
    // Contact, account and container all outlive this scope. If any of their handlers held the row
    // strongly, the weak reference would still resolve afterwards.
    auto row = RowOf(ann);
    row->ViewItem(container);
    weak = platform::WeakRef<CContactDataItem>(row);
  }
  EXPECT_FALSE(weak.Resolve());
  ann->RaisePropertyChanged(u"Status");  // the dead row's handler is dropped
  account_->RaisePropertyChanged(u"Status");
  // There is nothing to compare here: the check is that a drop on a container whose row has died
  // passes without failing.
  Drop(container, row_test::DropOf(nullptr, false));
}

}  // namespace
