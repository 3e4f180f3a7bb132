// The status picker: the first account's five statuses in order with their
// network's service, rows that are never selected, one chosen row raising
// its own status, drags cancelled, the rows' colour animation and Dispose.
#include <gtest/gtest.h>

#include "GUI/main/status_list.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "tests/GUI/main/main_screen_fixture.h"

namespace status_list_test {
namespace {

using namespace main_screen_test;
using GUI::CStatusDataItem;
using GUI::StatusList;
using StatusListTest = MainScreenTest;

// The cast's result goes back unchecked, so an item of another type should be caught by the
// caller's assertion on the row. The index has to lie below the size of Items().
Ref<CStatusDataItem> Row(const Ref<StatusList>& list, std::uint32_t i) {
  return platform::as<CStatusDataItem>(list->Items()->GetAt(i));
}

TEST_F(StatusListTest, TheFirstAccountsStatusesOverBothNetworks) {
  struct Case {
    const char16_t* login;
    const char16_t* protocol;
  } cases[] = {{u"user@velkin.net", u"velkin"}, {u"123456", u"tazu"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.protocol).ToUtf8());
    SignIn({{c.login, c.protocol}});
    auto account = dispatcher_->GetIMContainer()->GetRootIM();
    ASSERT_TRUE(account);
    // May be empty right after sign-in. The service comparison in the loop is then skipped, while
    // the ids, the style and the selection rules are still checked.
    auto own = account->Status();
    auto list = make<StatusList>();
    ASSERT_TRUE(list->mpStatusList && list->mpPopupBorder);
    EXPECT_TRUE(list->mpPopupBorder->Style());
    EXPECT_TRUE(list->mpStatusList->EnableColorAnimation());
    EXPECT_TRUE(list->mpStatusList->EnableItemChangeAnimation());
    // Stops the test on a wrong count, because the loop below reads indexes 0 to 4 without another
    // check.
    ASSERT_EQ(list->Items()->Size(), 5u);
    // The expected ids in display order, the same for both networks: row 0 carries id 6 and row 4
    // carries id 1. The order is part of what is tested, so sorting this list would break the
    // test.
    const std::int32_t ids[] = {6, 3, 2, 4, 1};
    for (std::uint32_t i = 0; i < 5; ++i) {
      auto row = Row(list, i);
      ASSERT_TRUE(row && row->Status());
      EXPECT_EQ(row->Status()->Id(), ids[i]);
      if (own) EXPECT_EQ(row->Status()->Service(), own->Service());
      EXPECT_EQ(row->GetStyleName(), u"StatusListItemStyle");
      EXPECT_EQ(row->GetKey(), u"");
      EXPECT_FALSE(row->IsSelectable());
      // Selecting by hand must have no effect: the setter is called with true and the getter still
      // has to answer false.
      row->IsSelected(true);
      EXPECT_FALSE(row->IsSelected());
    }
    // A second picker has statuses of its own.
    auto again = make<StatusList>();
    EXPECT_NE(Row(again, 0)->Status(), Row(list, 0)->Status());
  }
}

TEST_F(StatusListTest, NoAccountGivesAnEmptyPicker) {
  // Without a SignIn there is no root account to take statuses from. The constructor has to cope
  // with that and still provide an Items() collection, with size 0.
  auto list = make<StatusList>();
  EXPECT_EQ(list->Items()->Size(), 0u);
}

TEST_F(StatusListTest, OnlyOneAddedRowRaisesItsOwnStatus) {
  SignIn({{u"user@velkin.net", u"velkin"}});
  auto list = make<StatusList>();
  std::vector<Ref<GUI::CStatus>> chosen;
  // The sender is compared by address as a platform::Object, so the event must name the picker
  // itself and not the inner list that reported the selection.
  list->StatusSelected.add([&](const Ref<platform::Object>& sender, const Ref<GUI::CStatusSeletedEventArgs>& a) {
    EXPECT_EQ(sender.get(), static_cast<platform::Object*>(list.get()));
    chosen.push_back(a->Status());
  });
  using Args = xaml::controls::SelectionChangedEventArgs;
  // The first vector holds the removed rows and the second the added ones. One removed row with
  // nothing added must stay silent.
  list->OnListSelectionChanged(list->mpStatusList, make<Args>(std::vector<Ref<platform::Object>>{Row(list, 0)},
                                                              std::vector<Ref<platform::Object>>{}));
  // Two rows added at once name no single choice, so nothing may be raised here either.
  list->OnListSelectionChanged(list->mpStatusList, make<Args>(std::vector<Ref<platform::Object>>{},
                                                              std::vector<Ref<platform::Object>>{Row(list, 1), Row(list, 2)}));
  EXPECT_TRUE(chosen.empty());
  list->OnListSelectionChanged(list->mpStatusList,
                               make<Args>(std::vector<Ref<platform::Object>>{}, std::vector<Ref<platform::Object>>{Row(list, 2)}));
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0], Row(list, 2)->Status());  // the row's own object
}

TEST_F(StatusListTest, ADragIsCancelled) {
  auto list = make<StatusList>();
  auto args = make<xaml::controls::DragItemsStartingEventArgs>(std::vector<Ref<platform::Object>>{});
  list->mpStatusList->DragItemsStarting.invoke(list->mpStatusList, args);
  EXPECT_TRUE(args->Cancel());
}

TEST_F(StatusListTest, ColourAnimationAndDispose) {
  SignIn({{u"user@velkin.net", u"velkin"}});
  // The picker is a temporary. From here on the test holds only the row, which must keep its
  // status without help from the test.
  auto row = Row(make<StatusList>(), 0);
  ASSERT_TRUE(row && row->Status());
  row->ViewItem(nullptr);
  EXPECT_FALSE(row->ColorAnimation());  // no container
  for (bool grid : {true, false}) {
    SCOPED_TRACE(grid);
    auto item = make<xaml::controls::ListViewItem>();
    Ref<xaml::UIElement> child;
    if (grid) {
      child = make<xaml::controls::Grid>();
    } else {
      child = make<xaml::controls::TextBlock>();
    }
    item->Content(child);
    // The item goes into the driver's tree before the row receives it, since the expectations
    // below are read from the item's visual children.
    driver_.SetContent(item);
    row->ViewItem(item);
    auto animations = row->ColorAnimation();
    ASSERT_TRUE(animations);
    // The expected count follows the visual tree that was really built, not the loop's flag: a
    // Grid as first visual child gives one animation, anything else gives an empty collection.
    // That differs from the missing container above, where the collection itself is null.
    const bool first_is_grid = item->VisualChildCount() > 0 && platform::as<xaml::controls::Grid>(item->VisualChild(0));
    ASSERT_EQ(animations->Size(), first_is_grid ? 1u : 0u);
    if (!first_is_grid) continue;
    auto animation = animations->GetAt(0);
    namespace anim = xaml::media::animation;
    // The animation is aimed at the Grid inside the container, and the property path runs through
    // its Background to the brush's Color.
    EXPECT_EQ(anim::Storyboard::GetTarget(animation), Ref<platform::Object>(item->VisualChild(0)));
    EXPECT_EQ(anim::Storyboard::GetTargetProperty(animation), u"(UIElement.Background).(SolidColorBrush.Color)");
    auto ease = platform::as<anim::CircleEase>(animation->EasingFunction());
    ASSERT_TRUE(ease);
    EXPECT_EQ(ease->EasingMode(), xaml::media::animation::EasingMode::EaseIn);
    EXPECT_NE(row->ColorAnimation(), animations);  // built anew on every read
  }
  // The first call drops the status. The second one checks that disposing twice does no harm.
  row->Dispose();
  EXPECT_FALSE(row->Status());
  row->Dispose();
  EXPECT_TRUE(row->IsDisposed());
}

}  // namespace
}  // namespace status_list_test
