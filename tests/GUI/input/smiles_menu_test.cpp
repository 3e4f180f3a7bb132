// The smiley picker: its size by view state, one page and one dot per
// group, pages filled once in rows of cells, the dots following the shown
// page, taps forwarded once with the tapped control as sender, and the
// smiley control's picture (a GIF viewer for animated smileys, also in
// rich text; a bound image otherwise).
#include <gtest/gtest.h>

#include <vector>

#include "GUI/input/smile_control.h"
#include "GUI/input/smiles_menu.h"
#include "GUI/input/input_types.h"
#include "platform/xaml/data/binding.h"
#include "GUI/model/base_im.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window.h"

namespace smiles_menu_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace viewmanagement = platform::ui::viewmanagement;

// An account that answers a smiley set of the test's own.
class SetIM : public CBaseIM {
 public:
  // The set may be null, which is how a test gets an account without smileys.
  explicit SetIM(Ref<CSmilesSet> set) : set_(std::move(set)) {}
  Ref<CSmilesSet> GetSmilesSet() override { return set_; }

 private:
  Ref<CSmilesSet> set_;
};

// The members of the type table's smiley entries.
class Resolver : public xaml::data::IMemberResolver {
 public:
  Resolver() { RegisterInputTypes(registry_); }
  // Looks a member up by the runtime class name of the instance, so a binding finds only what
  // RegisterInputTypes has registered. A null instance or an unknown name gives null.
  Ref<xaml::data::ICustomProperty> FindMember(const Ref<platform::Object>& instance, const String& name) override {
    auto m = instance ? registry_.FindMember(instance->GetRuntimeClassName(), name) : nullptr;
    return m ? make<xaml::data::CustomProperty>(name, m->getter, m->setter) : nullptr;
  }

 private:
  xaml::markup::XamlTypeRegistry registry_;
};

// The menu and the rich text address are the same here, and the id is the number n, so a smiley
// can be told apart by its place in the group.
Ref<CSmile> Still(int n) {
  const String uri = String::FromUtf8("ms-appx:///Resources/Smiles/test/" + std::to_string(n) + ".bmp");
  return make<CSmile>(uri, uri, u"still", String::FromUtf8(std::to_string(n)), false);
}

// Makes square cells. A count of 0 is allowed and leaves the group's list empty.
Ref<CSmilesGroup> Group(std::uint32_t cell, int count) {
  auto group = make<CSmilesGroup>();
  group->Width(cell);
  group->Height(cell);
  for (int i = 0; i < count; ++i) group->SmilesList()->Append(Still(i));
  return group;
}

// Gives each test a contact whose account offers three groups, with cell sizes picked to exercise
// the row packing. Members are built in the order they are declared, which matters here: the
// driver comes first, the set exists before the account that takes it, and all of them exist
// before the constructor body fills the set and links the contact to its account.
class SmilesMenuTest : public ::testing::Test {
 protected:
  SmilesMenuTest() {
    set_->Set()->Append(Group(40, 23));   // 11 + 11 + 1 on a 500 px page
    set_->Set()->Append(Group(470, 2));   // wider than the row: each on its own row
    // A group without smileys still gets its page and its dot.
    set_->Set()->Append(Group(60, 0));
    contact_->IM(im_);
    // Bindings find the control's and the smiley's members by name.
    xaml::data::SetMemberResolver(std::make_shared<Resolver>());
  }
  // The resolver and the view state are set through static calls and would outlive the fixture.
  // Without this reset, a test that ends in the snapped state would change the menu size for the
  // next one.
  ~SmilesMenuTest() override {
    xaml::data::SetMemberResolver(nullptr);
    viewmanagement::ApplicationView::SetValueForTest(viewmanagement::ApplicationViewState::FullScreenLandscape);
  }

  // The number of cells in each row, from top to bottom. Every child of the page's column is taken
  // to be a row panel, and an empty row counts as 0.
  static std::vector<std::uint32_t> RowSizes(const Ref<SmilesMenuPage>& page) {
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < page->Column()->Children()->Size(); ++i) {
      sizes.push_back(platform::as<xaml::controls::Panel>(page->Column()->Children()->GetAt(i))->Children()->Size());
    }
    return sizes;
  }
  static Ref<SmilesMenuPage> Page(const Ref<SmilesMenu>& menu, std::uint32_t i) {
    return platform::as<SmilesMenuPage>(menu->mpFlipView->Items()->GetAt(i));
  }
  // One side per dot, in group order. Checking width against height on the way lets the callers
  // compare a single number for each dot.
  static std::vector<double> DotSides(const Ref<SmilesMenu>& menu) {
    std::vector<double> sides;
    for (std::uint32_t i = 0; i < menu->EllipsesPanel->Children()->Size(); ++i) {
      auto dot = platform::as<xaml::shapes::Ellipse>(menu->EllipsesPanel->Children()->GetAt(i));
      EXPECT_EQ(dot->Width(), dot->Height());
      sides.push_back(dot->Width());
    }
    return sides;
  }

  xaml::testing::XamlTestDriver driver_;
  Ref<CSmilesSet> set_ = make<CSmilesSet>();
  Ref<SetIM> im_ = make<SetIM>(set_);  // contacts hold their account weakly
  Ref<CContact> contact_ = make<GUI::CVelkinContact>();
};

TEST_F(SmilesMenuTest, SizeFollowsTheViewState) {
  struct Case {
    viewmanagement::ApplicationViewState state;
    double width, height;
  };
  for (const Case& c : {Case{viewmanagement::ApplicationViewState::FullScreenLandscape, 500, 300},
                        Case{viewmanagement::ApplicationViewState::Snapped, 320, 450},
                        Case{viewmanagement::ApplicationViewState::Filled, 500, 300}}) {
    // The state is set before the menu is made, and each case makes a new menu. What is checked is
    // therefore the size taken at construction, not the resizing of a menu that is already open.
    viewmanagement::ApplicationView::SetValueForTest(c.state);
    auto menu = make<SmilesMenu>(contact_);
    EXPECT_EQ(menu->Width(), c.width);
    EXPECT_EQ(menu->Height(), c.height);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Page(menu, i)->Width(), c.width);
      EXPECT_EQ(Page(menu, i)->Height(), c.height);
    }
  }
}

TEST_F(SmilesMenuTest, OnePageAndOneDotPerGroup) {
  auto menu = make<SmilesMenu>(contact_);
  ASSERT_TRUE(menu->mpFlipView && menu->EllipsesPanel && menu->mpStatusListBorder);
  ASSERT_TRUE(menu->EllipseSelectedColor && menu->EllipseBorderColor);
  ASSERT_EQ(menu->mpFlipView->Items()->Size(), 3u);
  ASSERT_EQ(menu->EllipsesPanel->Children()->Size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The page must hold the very group of the set at the same index, since page, dot and group
    // are matched by position alone.
    EXPECT_EQ(Page(menu, i)->SmilesGroup(), set_->Set()->GetAt(i));
    auto dot = platform::as<xaml::shapes::Ellipse>(menu->EllipsesPanel->Children()->GetAt(i));
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->Margin(), (xaml::Thickness{7, 0, 7, 0}));
    EXPECT_EQ(dot->StrokeThickness(), 2);
    // The brushes are looked up in the menu's own resources, so a dot with a colour of its own
    // would fail even if it looked the same.
    EXPECT_EQ(dot->Fill(), menu->Resources()->TryLookup(u"EllipseSelectedColor"));
    EXPECT_EQ(dot->Stroke(), menu->Resources()->TryLookup(u"EllipseBorderColor"));
  }
  EXPECT_EQ(menu->Contact(), contact_);
}

TEST_F(SmilesMenuTest, ShownPageFillsOnceAndItsDotGrows) {
  auto menu = make<SmilesMenu>(contact_);
  menu->mpFlipView->SelectedIndex(1);
  // Pending work is run before anything is checked, so the result does not depend on whether the
  // menu reacts to the selection at once or later.
  driver_.RunIdle();
  EXPECT_TRUE(Page(menu, 1)->IsFilled());
  // The dot of the shown page has a side of 8 and the others 5, so both growing the new dot and
  // shrinking the old one are covered as the selection moves.
  EXPECT_EQ(DotSides(menu), (std::vector<double>{5, 8, 5}));
  // An oversize cell: the first row stays empty, then one smiley a row.
  EXPECT_EQ(RowSizes(Page(menu, 1)), (std::vector<std::uint32_t>{0, 1, 1}));

  menu->mpFlipView->SelectedIndex(0);
  driver_.RunIdle();
  EXPECT_EQ(DotSides(menu), (std::vector<double>{8, 5, 5}));
  // A twelfth cell would need 480 px, more than the 460 of the row, so 23 smileys split into 11,
  // 11 and 1. The 470 px cell of the other group exceeds the row even by itself, which is why its
  // page starts with an empty row.
  EXPECT_EQ(RowSizes(Page(menu, 0)), (std::vector<std::uint32_t>{11, 11, 1}));  // 11 x 40 = 440 <= 460

  menu->mpFlipView->SelectedIndex(1);  // back: not built again
  driver_.RunIdle();
  // A direct call on a page that is already filled must do nothing. A second run would add more
  // rows or a second column, which the next two checks would catch.
  Page(menu, 1)->FillSmiles();
  EXPECT_EQ(RowSizes(Page(menu, 1)), (std::vector<std::uint32_t>{0, 1, 1}));
  EXPECT_EQ(Page(menu, 1)->RootGrid->Children()->Size(), 1u);
  // The third page was never shown, so it has not been built: filling waits for the selection.
  EXPECT_FALSE(Page(menu, 2)->IsFilled());
}

TEST_F(SmilesMenuTest, SnappedPageHasARowOf280) {
  viewmanagement::ApplicationView::SetValueForTest(viewmanagement::ApplicationViewState::Snapped);
  auto menu = make<SmilesMenu>(contact_);
  // Filled by a direct call, without a selection. Seven cells take exactly the 280 px and still
  // fit, while an eighth would need 320, so 23 smileys give three full rows and 2 left over.
  Page(menu, 0)->FillSmiles();
  EXPECT_EQ(RowSizes(Page(menu, 0)), (std::vector<std::uint32_t>{7, 7, 7, 2}));  // 7 x 40 = 280
}

TEST_F(SmilesMenuTest, TapIsForwardedOnceWithTheControlAsSender) {
  auto menu = make<SmilesMenu>(contact_);
  auto page = Page(menu, 0);
  page->FillSmiles();
  auto row = platform::as<xaml::controls::Panel>(page->Column()->Children()->GetAt(1));
  auto cell = platform::as<SmileControl>(row->Children()->GetAt(2));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->Width(), 40);
  std::vector<std::pair<Ref<platform::Object>, Ref<CSmile>>> seen;
  menu->SmileSelected.add([&](const Ref<platform::Object>& sender, const Ref<CSmile>& smile) {
    seen.emplace_back(sender, smile);
  });
  // The handler gets by without a sender or arguments: the smiley and the reported sender both
  // come from the control itself.
  cell->OnSmileTapped(nullptr, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first.get(), static_cast<platform::Object*>(cell.get()));
  // The cell is the third of the second row. With 11 cells in the first row its index in the group
  // is 11 + 2 = 13.
  EXPECT_EQ(seen[0].second, set_->Set()->GetAt(0)->SmilesList()->GetAt(13));
  // A tap also takes back the hover look: the frame loses its background and the pointer becomes
  // an arrow again. Entering the cell below brings the hand back.
  EXPECT_FALSE(cell->SelectorFrame->Background());
  auto cursor = xaml::Window::Current()->CoreWindow()->PointerCursor();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->Type(), platform::ui::CoreCursorType::Arrow);
  cell->OnSmilePointerEntered(nullptr, nullptr);
  EXPECT_EQ(xaml::Window::Current()->CoreWindow()->PointerCursor()->Type(), platform::ui::CoreCursorType::Hand);
}

TEST_F(SmilesMenuTest, AccountWithoutSmileysGivesNoPage) {
  Ref<CContact> contact = make<GUI::CVelkinContact>();
  // Held in a local for the whole test. The contact does not keep its account alive, so without
  // this reference the case would turn into the one of a contact with no account.
  auto im = make<SetIM>(nullptr);
  contact->IM(im);
  auto menu = make<SmilesMenu>(contact);
  EXPECT_EQ(menu->mpFlipView->Items()->Size(), 0u);
  EXPECT_EQ(menu->EllipsesPanel->Children()->Size(), 0u);
  auto orphan = make<SmilesMenu>(make<GUI::CVelkinContact>());  // no account at all
  EXPECT_EQ(orphan->mpFlipView->Items()->Size(), 0u);
}

TEST_F(SmilesMenuTest, ContactIsHeldWeakly) {
  Ref<CContact> contact = make<GUI::CVelkinContact>();
  auto menu = make<SmilesMenu>(contact);
  // The local held the last strong reference. Contact() then gives null, so code that uses the
  // menu's contact has to expect that.
  contact = nullptr;
  EXPECT_FALSE(menu->Contact());
}

TEST_F(SmilesMenuTest, AnimatedSmileyPlaysInAGifViewerAlsoInRichText) {
  // The two addresses differ on purpose: the viewer is expected to play the menu picture for both
  // values of rich, so using the rich text address would show.
  auto animated = make<CSmile>(u"ms-appx:///Resources/Smiles/velkin/set03/angel.gif",
                               u"ms-appx:///Resources/Smiles/velkin/set03/other.gif", u"angel", u"400", true);
  for (bool rich : {true, false}) {
    auto control = make<SmileControl>(animated, rich);
    ASSERT_TRUE(control->Viewer());
    // A control has either a viewer or a picture, never both in these cases, and the single child
    // of the root grid confirms that nothing else was added.
    EXPECT_FALSE(control->Picture());
    EXPECT_EQ(control->Viewer()->Path(), animated->SmileImagePath());
    EXPECT_EQ(control->mpRootGrid->Children()->Size(), 1u);
  }
}

TEST_F(SmilesMenuTest, StillSmileyShowsABoundPicture) {
  auto still = make<CSmile>(u"ms-appx:///Resources/Smiles/tazu/menu/001.png",
                            u"ms-appx:///Resources/Smiles/tazu/rtf/001.png", u":)");
  struct Case {
    bool rich;
    const char16_t* uri;
  };
  for (const Case& c : {Case{true, u"ms-appx:///Resources/Smiles/tazu/rtf/001.png"},
                        Case{false, u"ms-appx:///Resources/Smiles/tazu/menu/001.png"}}) {
    auto control = make<SmileControl>(still, c.rich);
    ASSERT_TRUE(control->Picture());
    EXPECT_FALSE(control->Viewer());
    // The element fills its cell, but the picture inside keeps its own size and is not scaled up.
    EXPECT_EQ(control->Picture()->Stretch(), xaml::media::Stretch::None);
    EXPECT_EQ(control->Picture()->HorizontalAlignment(), xaml::HorizontalAlignment::Stretch);
    // The picture's source arrives through a binding, which finds the smiley's member with the
    // resolver set by the fixture. It is read only after the idle work has run.
    driver_.RunIdle();
    auto source = platform::as<xaml::media::imaging::BitmapImage>(control->Picture()->Source());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->UriSource(), c.uri);
  }
}

}  // namespace
}  // namespace smiles_menu_test
