// The contact list view over the real GUI dispatcher: population in both
// modes, the deferred rebuild, selection, size, the open-chats strip, chat
// activations, the keyboard, Clear, and the row templates' wiring.
#include "GUI/contactlist/contacts_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/model/contact_active_controls.h"
#include "GUI/model/contacts_tree.h"
#include "core/runtime/text/translit_table.h"
#include "platform/xaml/controls/panels.h"
#include "tests/GUI/contactlist/contacts_list_fixture.h"

namespace contacts_list_test {
namespace {

namespace input = platform::xaml::input;

// Each test signs in its accounts, builds the list with MakeList and drives it through Rebuild,
// hub events or raised input. Rows are then compared as text through Shown(), where a header is
// its bracketed key and a contact is its login. Work that the list queues happens only in RunIdle,
// so a check placed before RunIdle sees what was done at once and a check after it sees the
// deferred part.
class ContactsListTest : public ContactsListFixture {
 protected:
  // ann (velkin): "home" with two contacts, the temporary group, a group
  // being deleted and the suggestions; bob (tazu): "work" and his own
  // temporary group.
  void TwoAccounts() {
    // The sign-in order matters to the expected rows: ann's groups come before bob's in both list
    // modes.
    SignIn({{u"ann", u"velkin"}, {u"bob", u"tazu"}});
    ann_ = Account(u"ann", u"velkin");
    bob_ = Account(u"bob", u"tazu");
    ASSERT_TRUE(ann_ && bob_);
    // Only carl is kept, because the tests open, drag and select him. dora is the one offline
    // contact, which puts her last in the whole list and makes ann's header read 2 of 3.
    carl_ = Add(ann_, u"carl", u"home");
    Add(ann_, u"dora", u"home", GUI::kStatusOffline);
    Add(ann_, u"tim", GUI::kTemporaryGroupId);
    Add(ann_, u"gina", u"gone");
    // gina's group awaits deletion, so neither she nor its header may turn up in any expected row,
    // count or search list below.
    GroupOf(ann_, u"gone")->IsAwaitForDeleting(true);
    Add(ann_, u"sam", GUI::kSuggestGroupId);
    Add(bob_, u"walt", u"work");
    Add(bob_, u"tess", GUI::kTemporaryGroupId);
  }
  // The idle run after the rebuild lets queued work and layout finish, so ViewOf can find the
  // rows' views afterwards.
  void Rebuild() {
    list_->Rebuild();
    driver_.RunIdle();
  }
  // Goes the hub's way instead of calling the list: the null arguments are those of a settings
  // change, and the rebuild is queued, so it needs the idle run to happen.
  void Update() {
    hub_->ContactListUpdate.invoke(Ref<platform::Object>(hub_), nullptr);
    driver_.RunIdle();
  }

  // Tests that sign in only ann set ann_ themselves and leave bob_ and carl_ null; TwoAccounts
  // fills all three.
  Ref<CBaseIM> ann_, bob_;
  Ref<CContact> carl_;
};

TEST_F(ContactsListTest, BuildsItsViewStylesAndSubscriptions) {
  MakeList();
  ASSERT_TRUE(list_->mpActiveChatTopBlock);
  ASSERT_TRUE(list_->mpContactListGridRoot);
  ASSERT_TRUE(list_->mpContactListGrid);
  ASSERT_TRUE(list_->mpContactsListControl);
  ASSERT_TRUE(list_->mpSearchContactsListControl);
  ASSERT_TRUE(list_->mpSearchContactText);
  EXPECT_EQ(ContactsList::RowStyleNames().size(), 12u);
  EXPECT_EQ(ContactsList::SearchStyleNames().size(), 5u);
  auto& rows = *list_->mpContactsListControl;
  EXPECT_TRUE(rows.EnableColorAnimation());
  EXPECT_TRUE(rows.EnableItemChangeAnimation());
  EXPECT_EQ(rows.AnimationMinColor(), (xaml::Color{255, 255, 255, 255}));
  EXPECT_EQ(rows.AnimationMaxColor(), (xaml::Color{220, 218, 222, 227}));
  EXPECT_EQ(rows.AlternateMinColor(), (xaml::Color{255, 255, 255, 255}));
  EXPECT_TRUE(rows.AllowDrop());
  EXPECT_EQ(list_->mpSearchContactsListControl->AnimationMaxColor(), (xaml::Color{220, 218, 222, 227}));
  EXPECT_EQ(list_->mpSearchContactsListControl->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_FALSE(list_->IsDragInProgress());
  EXPECT_FALSE(list_->IsRebuildPending());
  // The packaged alphabet has its 33 letters: the search transliterates.
  ASSERT_TRUE(list_->Alphabet());
  // At least 33 rows are asked for, not exactly 33, so the table may hold more rows than the
  // alphabet has letters.
  EXPECT_EQ(list_->Alphabet()->Rows().size() >= 33, true);
  // EnableNewItemsAnimation is the list control's own setting.
  list_->EnableNewItemsAnimation(false);
  // The value set on the list is read back from the inner control, which shows that the list keeps
  // no separate copy that could drift from it.
  EXPECT_FALSE(rows.EnableItemChangeAnimation());
  EXPECT_FALSE(list_->EnableNewItemsAnimation());
}

// Within an account the temporary group comes first, then ordinary groups, then suggestions. The
// open-chats section stands above all accounts and takes carl out of "home", which leaves dora
// there alone.
TEST_F(ContactsListTest, GroupedOrderAcrossTwoAccounts) {
  TwoAccounts();
  MakeList();
  dispatcher_->GetSettings()->ShowInGroups(true);
  OpenChats()->AddContact(carl_);
  Rebuild();
  const Texts expected = {
      "[{EA247499-8593-4716-8479-1D06D231A050}###{EA247499-8593-4716-8479-1D06D231A050}]",
      "carl",
      "[{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}###{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}###velkin###ann]",
      "tim",
      "[home###home###velkin###ann]",
      "dora",
      "[{743A1E3C-3AD8-11E2-A647-A5BF6188709B}###{743A1E3C-3AD8-11E2-A647-A5BF6188709B}###velkin###ann]",
      "sam",
      "[{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}###{12D5E9B3-412C-4381-B3F4-AA684BD7EC9C}###tazu###bob]",
      "tess",
      "[work###work###tazu###bob]",
      "walt",
  };
  // The comparison is exact and ordered, so it also proves that carl is not shown twice and that
  // gina's group is absent.
  EXPECT_EQ(Shown(), expected);
  // Every group's contacts are listed for the search, suggestions included.
  ASSERT_TRUE(list_->ListedContacts());
  Texts listed;
  for (const auto& c : *list_->ListedContacts()) listed.push_back(c->Login().ToUtf8());
  // Sorted because only membership of the search list matters here, not its order.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Texts{"carl", "dora", "sam", "tess", "tim", "walt"}));
}

// With groups off, each account becomes one header followed by its contacts, online ones first:
// carl and tim, then the offline dora. sam is a suggestion and has no row at all.
TEST_F(ContactsListTest, WholeListModeGivesEachAccountItsHeaderAndNoSuggestions) {
  TwoAccounts();
  MakeList();
  dispatcher_->GetSettings()->ShowInGroups(false);
  Rebuild();
  const Texts expected = {
      "[WholeList###All contacts###All contacts###velkin###ann]", "carl", "tim", "dora",
      "[WholeList###All contacts###All contacts###tazu###bob]",   "tess", "walt",
  };
  EXPECT_EQ(Shown(), expected);
  // Each header counts its own account's contacts.
  auto ann_header = platform::as<GUI::CGroupDataItem>(list_->ShownRows()->GetAt(0));
  // ann's header is row 0 and her three contacts are rows 1 to 3, so bob's header is row 4.
  auto bob_header = platform::as<GUI::CGroupDataItem>(list_->ShownRows()->GetAt(4));
  ASSERT_TRUE(ann_header && bob_header);
  // The text is online over total: carl and tim of three for ann, tess and walt of two for bob.
  // Neither sam nor gina is counted.
  EXPECT_EQ(ann_header->VisibleSize(), u"(2/3)");
  EXPECT_EQ(bob_header->VisibleSize(), u"(2/2)");
  EXPECT_EQ(ann_header->Group()->Nick(), u"All contacts");
  EXPECT_EQ(ann_header->Group()->GetRuntimeClassName(), u"GUI.CWholeContactListGroup");
  // The search looks in every group but the suggestions.
  ASSERT_TRUE(list_->ListedContacts());
  // Five is the six contacts of the grouped mode without sam, so this list depends on the mode as
  // well as on the accounts.
  EXPECT_EQ(list_->ListedContacts()->size(), 5u);
}

// The contact is created without being put into any group. His row can therefore come only from
// the open-chats section, which must be built even when the account itself contributes no rows.
TEST_F(ContactsListTest, WithoutAccountsOnlyTheOpenChatsOrNothing) {
  MakeList();
  Rebuild();
  EXPECT_TRUE(Shown().empty());
  // An account with no groups, and one open chat.
  SignIn({{u"ann", u"velkin"}});
  auto ann = Account(u"ann", u"velkin");
  auto carl = ann->CreateContact();
  carl->Login(u"carl");
  carl->Status(ann->CreateStatus(GUI::kStatusOnline, 1));
  OpenChats()->AddContact(carl);
  Rebuild();
  EXPECT_EQ(Shown(), (Texts{"[{EA247499-8593-4716-8479-1D06D231A050}###{EA247499-8593-4716-8479-1D06D231A050}]",
                            "carl"}));
}

TEST_F(ContactsListTest, LoadsAndSettingsChangesRebuildOnce) {
  TwoAccounts();
  MakeList();
  const auto before = list_->RebuildCount();
  // A finished load rebuilds inside the event, unlike the plain update further down, which only
  // queues its rebuild.
  hub_->ContactListLoaded.invoke(Ref<platform::Object>(hub_), make<GUI::CContactListUpdateArgs>());
  EXPECT_EQ(list_->RebuildCount(), before + 1);  // at once
  // The queue is drained before the count is taken again, so anything the load left behind cannot
  // be mistaken for the update's rebuild.
  driver_.RunIdle();
  const auto loaded = list_->RebuildCount();
  // The main screen raises an update without arguments for a list setting:
  // queued, then exactly one rebuild.
  hub_->ContactListUpdate.invoke(Ref<platform::Object>(hub_), nullptr);
  EXPECT_EQ(list_->RebuildCount(), loaded);
  driver_.RunIdle();
  EXPECT_EQ(list_->RebuildCount(), loaded + 1);
  // Eleven rows are five group headers and six contacts: no chat is open, so there is no
  // open-chats header, and carl is back under "home".
  EXPECT_EQ(Shown().size(), 11u);
}

// A rebuild during a drag or a search would replace the rows under the user's hand. Requests made
// meanwhile are therefore reduced to one pending flag, which is spent once when the drag or search
// ends.
TEST_F(ContactsListTest, ADragOrTheSearchDefersThenExactlyOneRebuild) {
  TwoAccounts();
  MakeList();
  Rebuild();
  struct Case {
    const char* name;
    bool drag;
  };
  for (const Case c : {Case{"drag", true}, Case{"search", false}}) {
    SCOPED_TRACE(c.name);
    if (c.drag) {
      auto view = ViewOf(carl_);
      ASSERT_TRUE(view);
      auto args = driver_.DragItem(list_->mpContactsListControl, view);
      ASSERT_TRUE(args);
      // The drag must not be cancelled, and its data must carry the dragged row under the row's
      // class name, since drop handling has only this payload to identify the contact.
      EXPECT_FALSE(args->Cancel());
      EXPECT_TRUE(list_->IsDragInProgress());
      auto data = platform::as<GUI::CValueContainer>(args->Data());
      ASSERT_TRUE(data);
      EXPECT_TRUE(platform::as<GUI::CContactDataItem>(data->GetValue(u"GUI.CContactDataItem")));
    } else {
      list_->ShowSearchResults(true);
    }
    const auto before = list_->RebuildCount();
    // Two hub updates and one direct call make three requests. None may rebuild now, and together
    // they may cause only one rebuild later.
    Update();
    Update();
    list_->Rebuild();
    EXPECT_EQ(list_->RebuildCount(), before);
    EXPECT_TRUE(list_->IsRebuildPending());
    if (c.drag) {
      // No drop is simulated here: one second on the clock is enough for the timer to end the drag
      // by itself.
      driver_.AdvanceClock(1000);  // the drag timer ends the drag
      EXPECT_FALSE(list_->IsDragInProgress());
    } else {
      list_->ShowSearchResults(false);
      // Leaving the search also empties the box, so no old query stays behind over the contact
      // list.
      EXPECT_EQ(list_->mpSearchContactText->Text(), u"");
    }
    driver_.RunIdle();
    EXPECT_EQ(list_->RebuildCount(), before + 1);
    EXPECT_FALSE(list_->IsRebuildPending());
    // Two more seconds catch a second rebuild arriving late, for instance from a timer that was
    // not stopped.
    driver_.AdvanceClock(2000);
    EXPECT_EQ(list_->RebuildCount(), before + 1);
  }
}

TEST_F(ContactsListTest, SelectContact) {
  TwoAccounts();
  MakeList();
  Rebuild();
  Journal();
  // The stranger belongs to the account but was never put into a group, so no row exists for him.
  // Like null, he gives false and raises nothing.
  auto stranger = ann_->CreateContact();
  stranger->Login(u"stranger");
  EXPECT_FALSE(list_->SelectContact(nullptr, true));
  EXPECT_FALSE(list_->SelectContact(stranger, true));
  EXPECT_TRUE(TakeEvents().empty());

  EXPECT_TRUE(list_->SelectContact(carl_, false));
  EXPECT_EQ(TakeEvents(), (Texts{"selected carl"}));
  // The remembered contact is what a later rebuild selects again, so it has to follow every
  // successful selection.
  EXPECT_EQ(list_->RememberedContact(), carl_);
  // Already selected: true, nothing raised, nothing scrolled.
  list_->mpContactsListControl->ScrollOffset(0);
  EXPECT_TRUE(list_->SelectContact(carl_, true));
  EXPECT_TRUE(TakeEvents().empty());

  // A header row is never selected and raises nothing.
  list_->mpContactsListControl->SelectItem(list_->ShownRows()->GetAt(0));
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(ContactsListTest, RebuildReselectsTheRememberedContactWithoutScrolling) {
  SignIn({{u"ann", u"velkin"}});
  ann_ = Account(u"ann", u"velkin");
  // Forty rows of sixty are far more than the window can hold, so selecting contact 35 needs a
  // real scroll offset for the rebuild to keep.
  auto contacts = Many(ann_, 40, u"home");
  MakeList();
  Rebuild();
  auto far = contacts[35];
  ASSERT_TRUE(list_->SelectContact(far, false));
  const double offset = list_->mpContactsListControl->ScrollOffset();
  Rebuild();
  // The row is looked up again by its key after the rebuild, so the check holds whether or not row
  // objects were reused.
  auto row = list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(far));
  ASSERT_TRUE(row);
  EXPECT_TRUE(GUI::AsTemplatedRow(row)->IsSelected());
  EXPECT_EQ(list_->mpContactsListControl->SelectedTemplatedItem(), row);
  EXPECT_EQ(list_->mpContactsListControl->ScrollOffset(), offset);
}

// The row count is the height divided by 60 and rounded down: 600 gives 10, 659 still gives 10,
// and 59 gives 0. Each result is both stored in the settings and announced through the hub, with
// the hub as sender.
TEST_F(ContactsListTest, SizeGivesRowsOfSixty) {
  MakeList();
  std::vector<std::int32_t> heard;
  hub_->ContactListSizeChanged.add([&](const Ref<platform::Object>& sender, const Ref<GUI::CContactListSizeChangedArgs>& a) {
    EXPECT_EQ(sender, Ref<platform::Object>(hub_));
    heard.push_back(a->RowCount());
  });
  for (const auto& [height, rows] : {std::pair{600.0, 10}, std::pair{659.0, 10}, std::pair{59.0, 0}}) {
    auto e = make<xaml::SizeChangedEventArgs>(xaml::Size{300, 100}, xaml::Size{300, height});
    // The event is raised by hand with chosen sizes, so the result depends on the new height alone
    // and not on the window's layout.
    list_->mpContactsListControl->SizeChanged.invoke(list_->mpContactsListControl, e);
    auto stored = dispatcher_->GetSettings()->ContactListSize();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->RowCount(), rows) << height;
    EXPECT_EQ(stored->SizeArgs(), e);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), rows);
  }
}

TEST_F(ContactsListTest, StripRule) {
  SignIn({{u"ann", u"velkin"}});
  ann_ = Account(u"ann", u"velkin");
  // Two hundred rows make the list long enough for the first row's view to be dropped when the
  // list stands at its bottom, which the later "not realised" case relies on.
  auto contacts = Many(ann_, 200, u"home");
  MakeList();
  auto& strip = *list_->mpActiveChatTopBlock;
  auto& rows = *list_->mpContactsListControl;
  // Zero chats: the offset rule does nothing.
  strip.AnimateHeight();
  rows.ScrollOffset(100);
  EXPECT_TRUE(strip.IsShown());
  strip.AnimateHeightBack();

  OpenChats()->AddContact(contacts[0]);
  driver_.RunIdle();
  Rebuild();
  auto chat_view = ViewOf(contacts[0]);
  ASSERT_TRUE(chat_view);
  // Offset 4.9: out, whatever the row's place.
  strip.AnimateHeight();
  rows.ScrollOffset(4.9);
  EXPECT_FALSE(strip.IsShown());
  // In view: out.
  strip.AnimateHeight();
  list_->UpdateOpenChatsStrip();
  EXPECT_FALSE(strip.IsShown());
  // The row's top exactly at the list's top edge (y = 0): in.
  auto viewer = rows.VerticalScrollViewer();
  ASSERT_TRUE(viewer);
  // y is how far the row's top lies below the list's top. Adding it to the current offset scrolls
  // the row exactly to the edge, and the check for 0.0 below confirms that the boundary itself is
  // being tested.
  const double y = chat_view->TransformToVisual(list_->mpContactsListControl)->TransformPoint({0, 0}).Y;
  viewer->ScrollToVerticalOffset(viewer->VerticalOffset() + y);
  driver_.RunIdle();
  EXPECT_EQ(chat_view->TransformToVisual(list_->mpContactsListControl)->TransformPoint({0, 0}).Y, 0.0);
  list_->UpdateOpenChatsStrip();
  EXPECT_TRUE(strip.IsShown());
  // The search results shown: out.
  list_->mpSearchContactsListControl->Visibility(xaml::Visibility::Visible);
  list_->UpdateOpenChatsStrip();
  EXPECT_FALSE(strip.IsShown());
  list_->mpSearchContactsListControl->Visibility(xaml::Visibility::Collapsed);
  // Scrolled far down: the last open chat's row is not realised: in.
  list_->ScrollToBottom();
  driver_.RunIdle();
  // A row without a view has no position to measure, so the rule has to treat a missing view as
  // scrolled away.
  ASSERT_FALSE(ViewOf(contacts[0]));
  list_->UpdateOpenChatsStrip();
  EXPECT_TRUE(strip.IsShown());
  // A count notice of zero chats: out, whatever its flag.
  auto zero = make<GUI::CActiveChatGroupEventArgs>();
  // The activation flag is set on purpose while the count stays zero: the count has to win over
  // the flag.
  zero->IsActivation(true);
  hub_->ActiveChatGroup.invoke(Ref<platform::Object>(hub_), zero);
  EXPECT_FALSE(strip.IsShown());
  EXPECT_EQ(strip.ActiveChatCount(), 0);
  // The strip's tap slides it out and scrolls back to the top.
  strip.AnimateHeight();
  driver_.Tap(strip.mpTopBlockGrid);
  EXPECT_FALSE(strip.IsShown());
  driver_.RunIdle();
  // The chat's row has a view again, which shows that the tap scrolled the list back up.
  EXPECT_TRUE(ViewOf(contacts[0]));
}

TEST_F(ContactsListTest, ChatActivationKinds) {
  SignIn({{u"ann", u"velkin"}});
  ann_ = Account(u"ann", u"velkin");
  auto contacts = Many(ann_, 30, u"home");
  auto target = contacts[20];
  struct Case {
    std::int32_t kind;
    bool selected;  // the target's row selected (its chat opened)
    bool to_top;    // the list back at its top
    std::int32_t tab;
  };
  // Kind 3 selects without scrolling, 4 scrolls without selecting, 6 and 10 do both with tab 0,
  // and 8 and 9 do both with tab 1. Kinds 5, 7 and 11 do nothing.
  const Case cases[] = {
      {3, true, false, -1}, {4, false, true, -1}, {6, true, true, 0},    {8, true, true, 1},
      {9, true, true, 1},   {10, true, true, 0},  {5, false, false, -1}, {7, false, false, -1},
      {11, false, false, -1},
  };
  MakeList();
  list_->ActiveChat();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    OpenChats()->RemoveContact(target);
    // With -1 set before each case, a kind that leaves the tab alone shows as -1 and cannot pass
    // on a value from the case before.
    target->ActiveControls()->TabIndex(-1);
    driver_.RunIdle();
    Rebuild();
    // The rebuild above selects the remembered contact again, which after kind 3, for example, is
    // the target itself. Without this step the following kind 4 would seem to have selected him.
    if (auto selected = list_->mpContactsListControl->SelectedTemplatedItem()) {
      list_->mpContactsListControl->DeselectItem(selected);
    }
    list_->ScrollToBottom();
    driver_.RunIdle();
    const double bottom = list_->mpContactsListControl->ScrollOffset();
    // If the list did not scroll at all, the offset would be 0 from the start and every "back at
    // the top" check would be meaningless.
    ASSERT_GT(bottom, 0.0);
    auto args = make<GUI::CContactChatActivationArgs>();
    args->Contact(target);
    args->Reason = c.kind;
    hub_->ContactChatActivation.invoke(Ref<platform::Object>(hub_), args);
    // There is no idle run after the event, so selection, scrolling and tab must all be done
    // before the hub's call returns.
    auto selected = platform::as<GUI::CContactDataItem>(list_->mpContactsListControl->SelectedTemplatedItem());
    EXPECT_EQ(selected && selected->Contact() == target, c.selected);
    EXPECT_EQ(list_->mpContactsListControl->ScrollOffset() == 0.0, c.to_top);
    EXPECT_EQ(target->ActiveControls()->TabIndex(), c.tab);
  }
}

TEST_F(ContactsListTest, ChatActivationOfAContactWithoutARowActivatesIt) {
  SignIn({{u"ann", u"velkin"}});
  ann_ = Account(u"ann", u"velkin");
  MakeList();
  list_->ActiveChat();
  Rebuild();
  Journal();
  auto stranger = ann_->CreateContact();
  stranger->Login(u"stranger");
  auto args = make<GUI::CContactChatActivationArgs>();
  args->Contact(stranger);
  // Kind 6 selects the row when there is one. Without a row the contact is activated instead, and
  // he is remembered although nothing was selected.
  args->Reason = 6;
  hub_->ContactChatActivation.invoke(Ref<platform::Object>(hub_), args);
  EXPECT_EQ(TakeEvents(), (Texts{"activated stranger"}));
  EXPECT_EQ(list_->RememberedContact(), stranger);
}

TEST_F(ContactsListTest, KeyboardResizesTheInnerGridAndLetsGoWhenHidden) {
  MakeList();
  ASSERT_EQ(list_->mpContactListGridRoot->ActualHeight(), 700.0);
  hub_->RaiseKeyboardShowed(true, 300);
  // The 700 high list minus the keyboard's 300 leaves 400. Top alignment keeps the shortened grid
  // above the keyboard instead of centring it.
  EXPECT_EQ(list_->mpContactListGrid->Height(), 400.0);
  EXPECT_EQ(list_->mpContactListGrid->VerticalAlignment(), xaml::VerticalAlignment::Top);
  driver_.RunIdle();
  hub_->RaiseKeyboardShowed(false, 300);
  // In XAML a height of NaN means automatic. Leaving a number here would stop the grid from
  // following the window, which the resize to 800 below checks.
  EXPECT_TRUE(std::isnan(list_->mpContactListGrid->Height()));
  EXPECT_EQ(list_->mpContactListGrid->VerticalAlignment(), xaml::VerticalAlignment::Stretch);
  driver_.RunIdle();
  EXPECT_EQ(list_->mpContactListGrid->ActualHeight(), 700.0);
  // The window grows: the grid follows it.
  driver_.SetWindowSize(400, 800);
  EXPECT_EQ(list_->mpContactListGrid->ActualHeight(), 800.0);
  // A keyboard taller than the list changes nothing.
  hub_->RaiseKeyboardShowed(true, 900);
  EXPECT_TRUE(std::isnan(list_->mpContactListGrid->Height()));
}

TEST_F(ContactsListTest, ClearEmptiesBothListsAndStopsTheDragTimer) {
  TwoAccounts();
  MakeList();
  Rebuild();
  ASSERT_TRUE(driver_.DragItem(list_->mpContactsListControl, ViewOf(carl_)));
  ASSERT_TRUE(list_->DragTimer());
  EXPECT_TRUE(list_->DragTimer()->IsEnabled());
  list_->Clear();
  EXPECT_EQ(list_->mpContactsListControl->ItemCount(), 0u);
  EXPECT_EQ(list_->mpSearchContactsListControl->ItemCount(), 0u);
  EXPECT_EQ(list_->ShownRows()->Size(), 0u);
  EXPECT_TRUE(list_->ListedContacts()->empty());
  // The timer must go with the rows: if it fired later, it would act on a drag whose row is no
  // longer in the list.
  EXPECT_FALSE(list_->DragTimer());
  // Filled again by the next rebuild.
  list_->mpContactsListControl->ItemsSource(list_->ShownRows());
  // The time at which the old drag would have ended passes first. If the drag still counted as
  // running, the Rebuild below would only be deferred and the list would stay empty.
  driver_.AdvanceClock(1000);
  Rebuild();
  EXPECT_EQ(Shown().size(), 11u);
}

TEST_F(ContactsListTest, RemoveFromOpenChatsQueuesARebuild) {
  TwoAccounts();
  MakeList();
  OpenChats()->AddContact(carl_);
  Rebuild();
  ASSERT_EQ(Shown()[1], "carl");
  const auto before = list_->RebuildCount();
  list_->RemoveFromOpenChats(carl_);
  // The contact loses his open-chat mark at once, while the rows change only when the queue runs,
  // so between the two the list still shows the old section.
  EXPECT_FALSE(carl_->IsInActiveChatGroup());
  EXPECT_EQ(list_->RebuildCount(), before);
  driver_.RunIdle();
  // At least one rebuild is required, not exactly one, because closing a chat may ask for it along
  // more than one path.
  EXPECT_GE(list_->RebuildCount(), before + 1);
  // carl is back in his group.
  const Texts shown = Shown();
  auto home = std::find(shown.begin(), shown.end(), "[home###home###velkin###ann]");
  ASSERT_NE(home, shown.end());
  // carl stands directly under the header because he is online and dora is not.
  EXPECT_EQ(*(home + 1), "carl");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "carl"), 1);
}

TEST_F(ContactsListTest, AnOpenChatDraggedOutAndDroppedOutsideIsClosed) {
  TwoAccounts();
  MakeList();
  OpenChats()->AddContact(carl_);
  Rebuild();
  auto drag = driver_.DragItem(list_->mpContactsListControl, ViewOf(carl_));
  ASSERT_TRUE(drag);
  ASSERT_TRUE(list_->IsDragInProgress());
  // The row leaves the list, comes back, leaves again.
  auto leave = make<input::DragEventArgs>();
  leave->Data(drag->Data());
  list_->mpContactsListControl->RaiseRoutedEvent(xaml::RoutedEventId::DragLeave, leave);
  // This enter carries no data, unlike the one after it, so the sequence also covers an event from
  // which no dragged row can be read.
  list_->mpContactsListControl->RaiseRoutedEvent(xaml::RoutedEventId::DragEnter, make<input::DragEventArgs>());
  auto enter = make<input::DragEventArgs>();
  enter->Data(drag->Data());
  list_->mpContactsListControl->RaiseRoutedEvent(xaml::RoutedEventId::DragEnter, enter);
  auto again = make<input::DragEventArgs>();
  again->Data(drag->Data());
  list_->mpContactsListControl->RaiseRoutedEvent(xaml::RoutedEventId::DragLeave, again);
  // Outside the list the timer must stand still, or the drag would end by itself before the user
  // lets go.
  EXPECT_FALSE(list_->DragTimer()->IsEnabled());
  // The root frame loses the list's pointer capture: the drop outside.
  const auto before = list_->RebuildCount();
  auto other = make<input::PointerRoutedEventArgs>();
  // Capture losses bubble up to the frame from any element, so the original source decides: only
  // the list control's own loss counts as the drop.
  other->OriginalSource(Frame());
  Frame()->RaiseRoutedEvent(xaml::RoutedEventId::PointerCaptureLost, other);
  EXPECT_TRUE(list_->IsDragInProgress());  // not the list's capture
  auto lost = make<input::PointerRoutedEventArgs>();
  lost->OriginalSource(list_->mpContactsListControl);
  Frame()->RaiseRoutedEvent(xaml::RoutedEventId::PointerCaptureLost, lost);
  EXPECT_TRUE(lost->Handled());
  EXPECT_FALSE(list_->IsDragInProgress());
  EXPECT_FALSE(carl_->IsInActiveChatGroup());
  driver_.RunIdle();
  EXPECT_GE(list_->RebuildCount(), before + 1);
  EXPECT_FALSE(list_->IsRebuildPending());
  // carl was the only open chat, so the section's header has to disappear together with him.
  EXPECT_NE(Shown()[0], "[{EA247499-8593-4716-8479-1D06D231A050}###{EA247499-8593-4716-8479-1D06D231A050}]");
}

TEST_F(ContactsListTest, ListedContactsOfTheRebuildLeaveTheSuggestionsOut) {
  TwoAccounts();
  MakeList();
  Rebuild();
  ASSERT_TRUE(list_->ListedContacts());
  auto logins = [this] {
    Texts out;
    for (const auto& c : *list_->ListedContacts()) out.push_back(c->Login().ToUtf8());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(logins(), (Texts{"carl", "dora", "sam", "tess", "tim", "walt"}));
  // This call rebuilds only the search list and by a stricter rule than the grouped rebuild: sam
  // was listed a moment ago and is now left out.
  list_->RebuildListedContacts();
  EXPECT_EQ(logins(), (Texts{"carl", "dora", "tess", "tim", "walt"}));
  // carl is listed already, so adding him again must not create a second entry.
  list_->AddListedContact(carl_);
  list_->RemoveListedContact(bob_->GetContacts()->FindContact(u"walt"));
  EXPECT_EQ(logins(), (Texts{"carl", "dora", "tess", "tim"}));
}

// A subscriber that throws must not undo the list's own work: the selection still succeeds and is
// remembered, and the size is still stored, with 120 giving 2 rows.
TEST_F(ContactsListTest, FailuresOfSubscribersEndQuietlyInTheSelectionAndSizeHandlers) {
  TwoAccounts();
  MakeList();
  Rebuild();
  list_->ContactSelected.add([](Ref<platform::Object>, Ref<GUI::CSelectItemEventArgs>) {
    throw platform::InvalidArgumentException();
  });
  hub_->ContactListSizeChanged.add([](const Ref<platform::Object>&, const Ref<GUI::CContactListSizeChangedArgs>&) {
    throw platform::InvalidArgumentException();
  });
  EXPECT_TRUE(list_->SelectContact(carl_, false));
  EXPECT_EQ(list_->RememberedContact(), carl_);
  auto e = make<xaml::SizeChangedEventArgs>(xaml::Size{300, 100}, xaml::Size{300, 120});
  EXPECT_NO_THROW(list_->mpContactsListControl->SizeChanged.invoke(list_->mpContactsListControl, e));
  EXPECT_EQ(dispatcher_->GetSettings()->ContactListSize()->RowCount(), 2);
}

TEST_F(ContactsListTest, EachTemplateReachesItsHandlerWithItsRow) {
  TwoAccounts();
  auto walt = bob_->GetContacts()->FindContact(u"walt");
  auto room = Add(ann_, u"room", u"home");
  room->IsMultichat(true);
  auto lobby = Add(ann_, u"lobby", u"home");
  lobby->IsMultichat(true);
  MakeList();
  OpenChats()->AddContact(carl_);
  // With lobby and carl open and room and walt not, the four contacts cover each pairing of
  // multichat or not with open or not, and so four different templates.
  OpenChats()->AddContact(lobby);
  Journal();
  struct Row {
    Ref<CContact> contact;
    const char* style;  // with avatars; "NoImage" variants without
    const char* style_plain;
    bool second_hold;  // the open-chat templates (3, 4)
  };
  const Row rows[] = {
      {walt, "ContactListItemStyle", "ContactListItemNoImageStyle", false},
      {carl_, "ContactListActiveChatContactItemStyle", "ContactListActiveChatContactNoImageItemStyle", true},
      {room, "ContactListMultichatItemStyle", "ContactListMultichatItemNoImageStyle", false},
      {lobby, "ContactListActiveMultichatItemStyle", "ContactListActiveMultichatItemNoImageStyle", false},
  };
  for (bool avatars : {true, false}) {
    SCOPED_TRACE(avatars ? "avatars" : "no avatars");
    // The style is chosen while rows are built, so the avatar setting takes effect only with the
    // rebuild that follows.
    dispatcher_->GetSettings()->ShowAvatars(avatars);
    Rebuild();
    for (const auto& r : rows) {
      const std::string login = r.contact->Login().ToUtf8();
      SCOPED_TRACE(login);
      auto view = ViewOf(r.contact);
      ASSERT_TRUE(view);
      auto row = list_->ShownRows()->Find(GUI::CContactDataItem::GetContactKey(r.contact));
      EXPECT_EQ(GUI::AsTemplatedRow(row)->GetStyleName().ToUtf8(), avatars ? r.style : r.style_plain);
      auto root = TemplateRoot(view);
      ASSERT_TRUE(root) << xaml::testing::XamlTestDriver::Dump(view);
      // The selection colour's field is in every contact template.
      EXPECT_TRUE(GUI::FindElementByName(root, u"ContactDataField"));
      // The right tap below is expected to raise "selected" first, and a row that is already
      // selected raises nothing. The rebuild or the previous round may have left one selected.
      if (auto selected = list_->mpContactsListControl->SelectedTemplatedItem()) {
        list_->mpContactsListControl->DeselectItem(selected);
      }
      TakeEvents();
      driver_.Tap(root);
      EXPECT_EQ(TakeEvents(), (Texts{"activated " + login}));
      driver_.RightTap(root);
      EXPECT_EQ(TakeEvents(), (Texts{"selected " + login, "right " + login}));
      // Only carl's template reports the second kind of hold; lobby, although an open chat too,
      // reports the ordinary one.
      driver_.Hold(root);
      EXPECT_EQ(TakeEvents(), (Texts{(r.second_hold ? "hold2 " : "hold ") + login}));
    }
    // Group headers (5), and the open-chats header (2), whose gestures find
    // no contact row.
    auto header = list_->ShownRows()->Find(u"home###home###velkin###ann");
    ASSERT_TRUE(header);
    driver_.RightTap(TemplateRoot(GUI::AsTemplatedRow(header)->ViewItem()));
    EXPECT_EQ(TakeEvents(), (Texts{"group-right home"}));
    auto chats_header = GUI::AsTemplatedRow(list_->ShownRows()->GetAt(0));
    ASSERT_EQ(chats_header->GetStyleName(), u"ContactListActiveChatGroupItemStyle");
    driver_.RightTap(TemplateRoot(chats_header->ViewItem()));
    EXPECT_TRUE(TakeEvents().empty());
  }
  // The whole-list header (6).
  dispatcher_->GetSettings()->ShowInGroups(false);
  Rebuild();
  // lobby was the last contact right-tapped in the loop, so he is the one the rebuild selects.
  // Taking the event here also empties the journal for the header check.
  EXPECT_EQ(TakeEvents(), (Texts{"selected lobby"}));  // the remembered contact, selected again
  auto whole = list_->ShownRows()->Find(u"WholeList###All contacts###All contacts###velkin###ann");
  ASSERT_TRUE(whole);
  EXPECT_EQ(GUI::AsTemplatedRow(whole)->GetStyleName(), u"ContactListGroupWholeListItemStyle");
  driver_.RightTap(TemplateRoot(GUI::AsTemplatedRow(whole)->ViewItem()));
  EXPECT_EQ(TakeEvents(), (Texts{"group-right All contacts"}));
  // A double tap is raised later, from the dispatcher.
  driver_.DoubleTap(TemplateRoot(ViewOf(walt)));
  driver_.RunIdle();
  Texts after = TakeEvents();
  // The event is searched for and not compared as a whole list, since a double tap may bring other
  // gesture events with it.
  EXPECT_NE(std::find(after.begin(), after.end(), "double walt"), after.end());
}

TEST_F(ContactsListTest, ConnectionPastTheTableAttachesNothing) {
  MakeList();
  Journal();
  auto grid = make<xaml::controls::Grid>();
  list_->Connect(18, grid);
  list_->Connect(0, grid);
  EXPECT_TRUE(list_->IsLoadedComponent());
  auto args = make<input::TappedRoutedEventArgs>();
  grid->RaiseRoutedEvent(xaml::RoutedEventId::Tapped, args);
  // A tap handler of the rows marks the event as handled even when it finds no row, so an
  // unhandled tap shows that neither id attached one.
  EXPECT_FALSE(args->Handled());
  EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
}  // namespace contacts_list_test
