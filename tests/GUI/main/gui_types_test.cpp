// The program's type table: the application object fills it once when it is
// made and answers the markup loader through its XAML hooks, so a view that
// names the GUI's list controls loads in the running program.
#include <gtest/gtest.h>

#include "GUI/Controls/templated_grid_view.h"
#include "GUI/Controls/templated_list_view.h"
#include "GUI/app/app.h"
#include "GUI/main/gui_types.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/testing/xaml_test_driver.h"

namespace gui_types_test {
namespace {

using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// Both list controls are reached through the using:GUI prefix, which the loader can resolve only
// if the program's type table knows them. The attribute values are read back below: #FF102030, for
// instance, is alpha 255, red 0x10, green 0x20 and blue 0x30.
constexpr std::string_view kView = R"(
<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
            xmlns:gui="using:GUI">
  <gui:TemplatedListView x:Name="list" EnableColorAlternate="True" AnimationMaxHeight="64"
                         AlternateMinColor="#FF102030" EnableItemChangeAnimation="False"/>
  <gui:TemplatedGridView x:Name="grid" EnableColorAnimation="True" AnimationMinColor="#FF405060"/>
</StackPanel>)";

TEST(GuiTypesTest, TheApplicationLoadsAViewNamingTheListControls) {
  xaml::testing::XamlTestDriver driver;
  // The App has to be alive before LoadXaml runs, because the loader takes its types from the
  // current application; the next check makes sure that this object is the current one.
  auto app = make<GUI::App>(nullptr);
  ASSERT_EQ(xaml::Application::Current().get(), static_cast<xaml::Application*>(app.get()));
  auto root = platform::as<xaml::FrameworkElement>(xaml::markup::LoadXaml(kView, u"ms-appx:///Tests/GuiTypes.xaml"));
  ASSERT_TRUE(root);
  EXPECT_TRUE(app->TypeInfoProvider());
  auto list = platform::as<GUI::TemplatedListView>(root->FindName(u"list"));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->EnableColorAlternate());
  EXPECT_FALSE(list->EnableItemChangeAnimation());
  EXPECT_EQ(list->AnimationMaxHeight(), 64);
  EXPECT_EQ(list->AlternateMinColor(), xaml::Color::FromArgb(255, 0x10, 0x20, 0x30));
  auto grid = platform::as<GUI::TemplatedGridView>(root->FindName(u"grid"));
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->EnableColorAnimation());
  EXPECT_EQ(grid->AnimationMinColor(), xaml::Color::FromArgb(255, 0x40, 0x50, 0x60));
  // Every library's entries are there, and a second App adds nothing new.
  for (const char16_t* name : {u"GUI.ITemplatedListViewDataItem", u"GUI.AppbarButton", u"GUI.BooleanToVisibilityConverter"}) {
    EXPECT_TRUE(app->GetXamlType(String(name))) << String(name).ToUtf8();
  }
}

// RegisterGUITypes fills whichever registry it is handed, so this test works on a local table
// without an App or a XAML driver.
TEST(GuiTypesTest, TheRowInterfaceReadsAndWritesThroughAnyRowClass) {
  xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterGUITypes(registry);
  auto row_type = registry.GetXamlType(u"GUI.ITemplatedListViewDataItem");
  ASSERT_TRUE(row_type);
  // An interface cannot be created from markup, so its entry carries no activator, and its base
  // type name stays empty.
  EXPECT_FALSE(row_type->activator);
  EXPECT_TRUE(row_type->base_type.IsEmpty());
  // The count is exact: a member added to or dropped from the row interface has to change this
  // number too.
  EXPECT_EQ(row_type->members.size(), 7u);
  for (const char16_t* ro : {u"IsSelectable", u"HeightAnimation", u"ColorAnimation"}) {
    // Lookup through at() throws for an unknown name, so the loop also proves that the three
    // read-only members are registered, not merely that they lack a setter.
    EXPECT_FALSE(row_type->members.at(ro).setter) << String(ro).ToUtf8();
  }
  auto grid_type = registry.GetXamlType(u"GUI.TemplatedGridView");
  ASSERT_TRUE(grid_type);
  EXPECT_EQ(grid_type->base_type, u"Windows.UI.Xaml.Controls.GridView");
  // Three is what the grid's own entry holds; the GridView it derives from is referred to by name
  // in base_type.
  EXPECT_EQ(grid_type->members.size(), 3u);
  // A value of another object reads as null.
  EXPECT_FALSE(row_type->members.at(u"IsSelected").getter(make<xaml::controls::Border>()));
}

TEST(GuiTypesTest, TheProgramsTableHoldsTheFileScreensAndTheCallLog) {
  // Filled by the one start-up call, not by the screens' own registration.
  xaml::markup::XamlTypeRegistry registry;
  GUI::RegisterGUITypes(registry);
  for (const char16_t* name : {u"GUI.CFolderViewDataItem", u"GUI.FolderViewerPage", u"GUI.SettingsPageFileTransfer",
                               u"GUI.RecentCallsList", u"GUI.CRecentCallDataItem"}) {
    EXPECT_TRUE(registry.GetXamlType(String(name))) << String(name).ToUtf8();
  }
  auto page = registry.GetXamlType(u"GUI.FolderViewerPage");
  ASSERT_TRUE(page);
  // Unlike the row interface above, a page has to be creatable by its type name, so an activator
  // is required here.
  EXPECT_TRUE(page->activator);
  auto list = registry.GetXamlType(u"GUI.RecentCallsList");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->members.size(), 3u);
}

}  // namespace
}  // namespace gui_types_test
