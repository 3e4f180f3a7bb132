// A small view loaded from markup through the type entries of the screens:
// a TemplatedListView of search rows and an app-bar button, whose bound
// texts follow the rows' and the button's change notices, and whose list
// reports its scroll offset through the viewer it is bound to.
#include <gtest/gtest.h>

#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "GUI/Controls/controls_types.h"
#include "GUI/Controls/templated_list_view.h"
#include "GUI/main/appbar_button.h"
#include "GUI/main/main_types.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/search/search_types.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// The application with the screens' type entries, as the program's type
// table has them; binding paths are resolved through the same entries.
class ViewTestApp : public xaml::Application, public xaml::markup::IXamlMetadataProvider {
 public:
  ViewTestApp() { Fill(types_); }
  Ref<xaml::markup::XamlType> GetXamlType(const String& name) override { return types_.GetXamlType(name); }
  // Static so that Resolver can fill a registry of its own without an application object; the
  // markup loader and the bindings then work from the same three sets of entries.
  static void Fill(xaml::markup::XamlTypeRegistry& registry) {
    RegisterControlsTypes(registry);
    RegisterSearchTypes(registry);
    RegisterMainTypes(registry);
  }

 private:
  xaml::markup::XamlTypeRegistry types_;
};

// Turns a name in a binding path into a custom property. The member is looked up by the runtime
// class name of the instance, so a row that the list holds as a plain Object still gives the
// members of its actual class. A null instance or an unknown name gives null.
class Resolver : public xaml::data::IMemberResolver {
 public:
  Resolver() { ViewTestApp::Fill(registry_); }
  Ref<xaml::data::ICustomProperty> FindMember(const Ref<platform::Object>& instance, const String& name) override {
    if (!instance) return nullptr;
    auto m = registry_.FindMember(instance->GetRuntimeClassName(), name);
    if (!m) return nullptr;
    // The entry's getter and setter are passed on as they are, so a binding reads and writes
    // through the same accessors that markup uses.
    return make<xaml::data::CustomProperty>(name, m->getter, m->setter);
  }

 private:
  xaml::markup::XamlTypeRegistry registry_;
};

// The row template holds three TextBlocks, and RowTexts returns their texts in this order:
// message, name, selection. The elements outside the list bind to the button by name instead of to
// a data context.
constexpr std::string_view kView = R"(
<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
            xmlns:gui="using:GUI">
  <StackPanel.Resources>
    <DataTemplate x:Key="RowTemplate">
      <StackPanel>
        <TextBlock Text="{Binding AuthMessage}"/>
        <TextBlock Text="{Binding FriendlyContactName}"/>
        <TextBlock Text="{Binding IsSelected}"/>
      </StackPanel>
    </DataTemplate>
  </StackPanel.Resources>
  <gui:AppbarButton x:Name="bar" NormalIconPath="ms-appx:///../../Resources/AppBar/star.png"/>
  <TextBlock x:Name="label" Text="{Binding LabelText, ElementName=bar}"/>
  <TextBlock x:Name="checked" Text="{Binding IsChecked, ElementName=bar}"/>
  <Image x:Name="icon" Source="{Binding NormalIconSource, ElementName=bar}"/>
  <gui:TemplatedListView x:Name="results" Height="120" ItemTemplate="{StaticResource RowTemplate}"
                         EnableColorAlternate="True" AnimationMaxHeight="64" AnimationMaxColor="#FF102030"/>
</StackPanel>)";

// The texts of every TextBlock below `element`, in tree order.
void CollectTexts(const Ref<xaml::DependencyObject>& element, std::vector<std::string>* out) {
  // The element's own text goes in before its children are visited, so the result is in pre-order,
  // which for the row template means top to bottom.
  if (auto text = platform::as<controls::TextBlock>(element)) out->push_back(text->Text().ToUtf8());
  for (std::int32_t i = 0; i < xaml::VisualTreeHelper::GetChildrenCount(element); ++i) {
    CollectTexts(xaml::VisualTreeHelper::GetChild(element, i), out);
  }
}

// SetUp puts the string table, the button's view file and the resolver in place before a test
// loads markup. The resolver is shared by the whole process, so TearDown has to take it out again.
class SearchViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is the text a row shows as its AuthMessage as long as none has been set; the tests
    // compare against it literally.
    strings_.Write("en-US", {{"add_contact_default_text", "Add me, please"}});
    // The image button loads its own view from the package.
    const auto view = strings_.Root() / "Controls" / "BottomAppbar" / "AppbarButton.xaml";
    // copy_file does not create missing directories, so the target folder has to exist first.
    std::filesystem::create_directories(view.parent_path());
    std::filesystem::copy_file(std::filesystem::path(VELKIN_SOURCE_DIR) / "GUI/views/Controls/BottomAppbar/AppbarButton.xaml",
                               view);
    xaml::data::SetMemberResolver(std::make_shared<Resolver>());
    app_ = make<ViewTestApp>();
  }
  void TearDown() override {
    // The application is released before the resolver is removed, the reverse of the order in
    // SetUp.
    app_ = nullptr;
    xaml::data::SetMemberResolver(nullptr);
  }

  // Finds a named element and casts it to T. An element of another type comes back as null, so the
  // callers assert on the parts before using them.
  template <class T>
  Ref<T> Part(const Ref<xaml::FrameworkElement>& root, const char16_t* name) {
    return platform::as<T>(root->FindName(name));
  }

  // Gives an empty list when the row has no container yet. A comparison with expected texts then
  // fails with a readable difference instead of reading through a null container.
  std::vector<std::string> RowTexts(const Ref<TemplatedListView>& list, const Ref<platform::Object>& row) {
    std::vector<std::string> texts;
    auto container = list->ContainerFromItem(row);
    if (container) CollectTexts(container, &texts);
    return texts;
  }

  // Declared first, so it is built before the driver and destroyed after it; the strings and the
  // package folder outlast the UI objects.
  velkin_test::ScopedStringTable strings_;
  xaml::testing::XamlTestDriver driver_;
  Ref<ViewTestApp> app_;
};

TEST_F(SearchViewTest, BoundValuesFollowTheNotices) {
  auto root = platform::as<xaml::FrameworkElement>(xaml::markup::LoadXaml(kView, u"ms-appx:///Tests/SearchView.xaml"));
  ASSERT_TRUE(root);
  auto bar = Part<AppbarButton>(root, u"bar");
  auto label = Part<controls::TextBlock>(root, u"label");
  auto checked = Part<controls::TextBlock>(root, u"checked");
  auto icon = Part<controls::Image>(root, u"icon");
  auto list = Part<TemplatedListView>(root, u"results");
  ASSERT_TRUE(bar && label && checked && icon && list);

  // Members set from markup through the type entries.
  EXPECT_TRUE(list->EnableColorAlternate());
  EXPECT_EQ(list->AnimationMaxHeight(), 64);
  // The markup value #FF102030 reads as alpha FF, red 10, green 20 and blue 30, all hexadecimal.
  EXPECT_EQ(list->AnimationMaxColor(), xaml::Color::FromArgb(0xFF, 0x10, 0x20, 0x30));
  // The property returns the path exactly as it was written, "../" parts included; it is the image
  // source, checked further down, that has them resolved.
  EXPECT_EQ(bar->NormalIconPath(), u"ms-appx:///../../Resources/AppBar/star.png");

  auto rows = make<platform::ObservableVector<Ref<platform::Object>>>();
  auto ann = make<CSearchContactDataItem>();
  ann->FriendlyContactName(u"Ann");
  auto bob = make<CSearchContactDataItem>();
  bob->FriendlyContactName(u"Bob");
  rows->Append(ann);
  rows->Append(bob);
  list->ItemsSource(rows);
  driver_.SetContent(root);
  // Containers and bound texts are read after the loop has run idle, because RowTexts needs the
  // containers to exist.
  driver_.RunIdle();

  EXPECT_EQ(RowTexts(list, ann), (std::vector<std::string>{"Add me, please", "Ann", "false"}));
  EXPECT_EQ(RowTexts(list, bob), (std::vector<std::string>{"Add me, please", "Bob", "false"}));
  auto image = platform::as<xaml::media::imaging::BitmapImage>(icon->Source());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->UriSource(), u"ms-appx:///Resources/AppBar/star.png");

  // The rows' notices reach their bound texts.
  ann->AuthMessage(u"Hi, it is me");
  bob->FriendlyContactName(u"Robert");
  // Ann gets a new message, Bob a new name and selection. The texts left alone are compared too,
  // so a notice that reached the wrong row or the wrong TextBlock would show.
  bob->IsSelected(true);
  driver_.RunIdle();
  EXPECT_EQ(RowTexts(list, ann), (std::vector<std::string>{"Hi, it is me", "Ann", "false"}));
  EXPECT_EQ(RowTexts(list, bob), (std::vector<std::string>{"Add me, please", "Robert", "true"}));

  // The button's: its label property, its checked notice, its icon.
  bar->LabelText(u"More");
  bar->IsChecked(true);
  bar->NormalIconPath(u"ms-appx:///Resources/AppBar/more.png");
  driver_.RunIdle();
  EXPECT_EQ(label->Text(), u"More");
  EXPECT_EQ(checked->Text(), u"true");
  // The source is fetched again instead of reusing the earlier image, since a new path may put
  // another BitmapImage in its place.
  image = platform::as<xaml::media::imaging::BitmapImage>(icon->Source());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->UriSource(), u"ms-appx:///Resources/AppBar/more.png");

  // The list found its scroll viewer and reports its offset.
  ASSERT_TRUE(list->VerticalScrollViewer());
  std::vector<double> offsets;
  list->ScrollOffsetChanged.add([&](auto, double v) { offsets.push_back(v); });
  // With these there are 32 rows in a list 120 high, enough content for an offset of 30 to be
  // reachable.
  for (int i = 0; i < 30; ++i) rows->Append(make<CSearchContactDataItem>());
  driver_.RunIdle();
  list->VerticalScrollViewer()->ScrollToVerticalOffset(30);
  driver_.RunIdle();
  // Exactly one report is expected: appending the rows gives none, and the scroll gives a single
  // one with its final offset.
  EXPECT_EQ(offsets, (std::vector<double>{30}));
  EXPECT_EQ(list->ScrollOffset(), 30);
}

// Two templates for the same control. In the first the viewer sits below a Border and a Grid, so
// the list has to search deeper than the template's root; the second has no viewer at all.
constexpr std::string_view kTemplatedView = R"(
<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
            xmlns:gui="using:GUI">
  <StackPanel.Resources>
    <ControlTemplate x:Key="Scrolling" TargetType="gui:TemplatedListView">
      <Border>
        <Grid>
          <ScrollViewer x:Name="inner"><ItemsPresenter/></ScrollViewer>
        </Grid>
      </Border>
    </ControlTemplate>
    <ControlTemplate x:Key="Plain" TargetType="gui:TemplatedListView">
      <Border><ItemsPresenter/></Border>
    </ControlTemplate>
  </StackPanel.Resources>
  <gui:TemplatedListView x:Name="scrolling" Height="60" Template="{StaticResource Scrolling}"/>
  <gui:TemplatedListView x:Name="plain" Height="60" Template="{StaticResource Plain}"/>
</StackPanel>)";

TEST_F(SearchViewTest, TheTemplatesScrollViewerIsBound) {
  auto root =
      platform::as<xaml::FrameworkElement>(xaml::markup::LoadXaml(kTemplatedView, u"ms-appx:///Tests/Templated.xaml"));
  ASSERT_TRUE(root);
  auto scrolling = Part<TemplatedListView>(root, u"scrolling");
  auto plain = Part<TemplatedListView>(root, u"plain");
  ASSERT_TRUE(scrolling && plain);
  for (const auto& list : {scrolling, plain}) {
    for (int i = 0; i < 20; ++i) list->Items()->Append(make<CSearchContactDataItem>());
  }
  std::vector<double> offsets, plain_offsets;
  // Both handlers are attached before the content is set, so plain_offsets also covers whatever
  // would be reported while the templates are applied.
  scrolling->ScrollOffsetChanged.add([&](auto, double v) { offsets.push_back(v); });
  plain->ScrollOffsetChanged.add([&](auto, double v) { plain_offsets.push_back(v); });
  driver_.SetContent(root);
  driver_.RunIdle();

  auto viewer = scrolling->VerticalScrollViewer();
  ASSERT_TRUE(viewer);
  // The name shows that the viewer bound is the one from the template and not one the control made
  // for itself.
  EXPECT_EQ(viewer->Name(), u"inner");
  // Drops anything reported during loading, so the comparison below sees the reports of this
  // scroll alone.
  offsets.clear();
  viewer->ScrollToVerticalOffset(15);
  driver_.RunIdle();
  EXPECT_EQ(offsets, (std::vector<double>{15}));

  // A template without a scroll viewer: nothing to bind, the offset stays.
  EXPECT_FALSE(plain->VerticalScrollViewer());
  EXPECT_EQ(plain->ScrollOffset(), 0.0);
  EXPECT_TRUE(plain_offsets.empty());
}

}  // namespace
