// Row drags of the contact list through every start and end the test
// driver offers: which drags start, the one-second timer, an open chat
// dragged out (and back), and the end on the root frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUI/contactlist/contacts_list.h"
#include "core/runtime/containers/value_container.h"
#include "tests/GUI/contactlist/contacts_list_fixture.h"

namespace contacts_list_drag_test {
namespace {

using contacts_list_test::ContactsListFixture;
using GUI::CContact;
using platform::make;
using platform::Ref;
using Start = Ref<platform::xaml::controls::DragItemsStartingEventArgs>;

class ContactsListDragTest : public ContactsListFixture {
 protected:
  // ann (velkin): "home" with carl and dora, "work" with walt and a group
  // chat; carl is an open chat.
  void SetUp() override {
    SignIn({{u"ann", u"velkin"}});
    ann_ = Account(u"ann", u"velkin");
    ASSERT_TRUE(ann_);
    carl_ = Add(ann_, u"carl", u"home");
    dora_ = Add(ann_, u"dora", u"home");
    walt_ = Add(ann_, u"walt", u"work");
    chat_ = Add(ann_, u"room", u"work");
    chat_->IsMultichat(true);
    // Set before the list is made so that its first build already has group headers, which the
    // header cases need.
    dispatcher_->GetSettings()->ShowInGroups(true);
    MakeList();
    // OpenChats() goes through list_, so this can only follow MakeList. The rebuild and the idle
    // run after it give every row a view to drag.
    OpenChats()->AddContact(carl_);
    driver_.RunIdle();
    list_->Rebuild();
    driver_.RunIdle();
  }
  // Gives null when no row with that key is shown.
  Ref<platform::xaml::UIElement> View(const platform::String& key) {
    auto row = list_->ShownRows()->Find(key);
    return row ? GUI::AsTemplatedRow(row)->ViewItem() : nullptr;
  }
  Ref<platform::xaml::UIElement> ViewOf(const Ref<CContact>& c) { return View(GUI::CContactDataItem::GetContactKey(c)); }
  // A contact without a view is recorded as a failure and null is returned, so callers assert on
  // the result before using it.
  Start Drag(const Ref<CContact>& c) {
    auto view = ViewOf(c);
    EXPECT_TRUE(view);
    return view ? driver_.DragItem(list_->mpContactsListControl, view) : nullptr;
  }
  const Ref<GUI::TemplatedListView>& List() { return list_->mpContactsListControl; }

  Ref<GUI::CBaseIM> ann_;
  Ref<CContact> carl_, dora_, walt_, chat_;
};

TEST_F(ContactsListDragTest, OnlyNativeContactsAndOpenChatsStart) {
  struct Case {
    const char* name;
    // A function and not a stored view, because it must be looked up in each pass: ending the
    // previous drag may have rebuilt the rows.
    std::function<Ref<platform::xaml::UIElement>()> view;
    bool starts;
  };
  const Case cases[] = {
      {"group header", [this] { return View(GUI::CGroupDataItem::GetGroupKey(GroupOf(ann_, u"home"))); }, false},
      {"open-chats header", [this] { return View(list_->ActiveChat()->GetKey()); }, false},
      {"group chat", [this] { return ViewOf(chat_); }, false},
      {"contact", [this] { return ViewOf(walt_); }, true},
      {"open chat", [this] { return ViewOf(carl_); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = c.view();
    ASSERT_TRUE(view);
    auto start = driver_.DragItem(List(), view);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->Cancel(), !c.starts);
    EXPECT_EQ(list_->IsDragInProgress(), c.starts);
    auto data = platform::as<GUI::CValueContainer>(start->Data());
    // A refused start must not only set Cancel but also leave no row in the data, or a later drop
    // could still act on it.
    EXPECT_EQ(data && data->GetValue(u"GUI.CContactDataItem"), c.starts);
    // Run for refused starts too, so that every pass begins with no drag under way.
    driver_.CancelDrag(List());
    EXPECT_FALSE(list_->IsDragInProgress());
  }
}

TEST_F(ContactsListDragTest, EveryEndClearsTheDragAndRunsTheRebuildOwed) {
  struct Case {
    const char* name;
    std::function<void(const Start&)> end;
  };
  // Four ways for a drag to end. The first needs no input: advancing the clock by 1000 ms lets the
  // timer end it.
  const Case cases[] = {
      {"timer", [this](const Start&) { driver_.AdvanceClock(1000); }},
      {"cancel", [this](const Start&) { driver_.CancelDrag(List()); }},
      {"released outside", [this](const Start& s) { driver_.ReleaseDragOutside(List(), s); }},
      {"dropped on the list", [this](const Start& s) { driver_.DropOn(List(), List(), s); }},
  };
  Ref<platform::xaml::DispatcherTimer> timer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Drag(walt_);
    ASSERT_TRUE(start && list_->IsDragInProgress());
    if (!timer) timer = list_->DragTimer();
    EXPECT_EQ(list_->DragTimer(), timer);  // one timer for every drag
    EXPECT_TRUE(timer->IsEnabled());
    // Rebuild during a drag is only noted as pending. The count is read first, so after the end
    // and one idle run it must be exactly one higher: neither lost nor run twice.
    const auto rebuilds = list_->RebuildCount();
    list_->Rebuild();
    EXPECT_TRUE(list_->IsRebuildPending());
    c.end(start);
    EXPECT_FALSE(list_->IsDragInProgress());
    driver_.RunIdle();
    EXPECT_EQ(list_->RebuildCount(), rebuilds + 1);
    EXPECT_FALSE(list_->IsRebuildPending());
    // An ordinary row is never the dragged-out row: nothing was closed.
    EXPECT_TRUE(carl_->IsInActiveChatGroup());
    EXPECT_TRUE(ViewOf(walt_));
  }
}

TEST_F(ContactsListDragTest, AnOpenChatOutAndBackInStaysOpen) {
  auto start = Drag(carl_);
  ASSERT_TRUE(start);
  driver_.DragLeave(List(), start);
  // Leaving the list stops the timer, so a drag held outside is not ended after a second.
  EXPECT_FALSE(list_->DragTimer()->IsEnabled());
  driver_.DragEnter(List(), start);
  // The same row released outside would close the chat, as the next test shows. Coming back in has
  // to undo the mark that leaving made.
  driver_.DropOn(List(), List(), start);
  EXPECT_FALSE(list_->IsDragInProgress());
  EXPECT_TRUE(carl_->IsInActiveChatGroup());
}

TEST_F(ContactsListDragTest, AnOpenChatOutAndReleasedOutsideIsClosed) {
  auto start = Drag(carl_);
  ASSERT_TRUE(start);
  const auto rebuilds = list_->RebuildCount();
  driver_.ReleaseDragOutside(List(), start);
  EXPECT_FALSE(list_->IsDragInProgress());
  EXPECT_FALSE(carl_->IsInActiveChatGroup());
  driver_.RunIdle();
  // At least one and not exactly one, because closing the chat may ask for rebuilds of its own.
  EXPECT_GE(list_->RebuildCount(), rebuilds + 1);
  // carl was the only open chat, so the header goes with him.
  EXPECT_EQ(list_->ShownRows()->Find(list_->ActiveChat()->GetKey()), nullptr);
  EXPECT_TRUE(ViewOf(carl_));  // back in its group
}

TEST_F(ContactsListDragTest, ForeignDragDataChangesNothingButTheTimer) {
  auto start = Drag(carl_);
  ASSERT_TRUE(start);
  auto foreign = make<platform::xaml::controls::DragItemsStartingEventArgs>(std::vector<Ref<platform::Object>>{});
  auto data = make<GUI::CValueContainer>();
  // The right key with a value of the wrong type, which the list has to check before treating it
  // as a row.
  data->SetValue(u"GUI.CContactDataItem", make<GUI::CGroup>(u"not a row"));
  foreign->Data(data);
  // The leave stops the timer but must not mark carl as dragged out. Otherwise the cancel that
  // follows would close his chat.
  driver_.DragLeave(List(), foreign);
  EXPECT_FALSE(list_->DragTimer()->IsEnabled());
  driver_.CancelDrag(List());
  EXPECT_TRUE(carl_->IsInActiveChatGroup());
}

}  // namespace
}  // namespace contacts_list_drag_test
