// The markup loader's second layer: visual states and storyboards declared in
// markup, named objects that are not elements, bindings in style setters,
// and the types and conversions of the registry that views use.
#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/style.h"

namespace platform::xaml::markup {
namespace {

using namespace media::animation;

// Both tags are built from root_name, so it must be a bare element name without attributes. The
// body goes in unescaped and must already be well-formed markup. The default and x: namespaces are
// declared here, so fragments can use x:Name and x:Key directly.
std::string Doc(const std::string& root_name, const std::string& body) {
  return "<" + root_name +
         R"( xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
         R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">)" +
         body + "</" + root_name + ">";
}

// The clock is a fixture member, so each test starts from the same instant, and in these tests
// time moves on through Advance.
class MarkupStatesTest : public ::testing::Test {
 protected:
  ScopedTestClock clock_{Clock::UnixSecondsToTicks(1000)};
  // Ticks are 100 ns, hence 10000 per millisecond: Advance(250) adds 2,500,000 ticks. The clock
  // must move before the pump runs, because the pump is what lets running animations take up the
  // new time.
  void Advance(double ms) {
    Clock::AdvanceForTest(static_cast<std::int64_t>(ms * 10000));
    UiTimePump::Pump();
  }
};

// Two tests share this view and look its parts up by name, so renaming a part breaks both. The
// storyboard stands before the elements it targets, Title and translate, so those names cannot be
// resolved at the point where the storyboard is read.
constexpr const char* kStatesView = R"xaml(
  <Grid x:Name="LayoutRoot">
    <VisualStateManager.VisualStateGroups>
      <VisualStateGroup x:Name="ApplicationViewStates">
        <VisualState x:Name="FullScreenLandscape"/>
        <VisualState x:Name="Snapped">
          <Storyboard x:Name="SnapStoryboard">
            <ObjectAnimationUsingKeyFrames Storyboard.TargetName="Title" Storyboard.TargetProperty="(UIElement.Visibility)">
              <DiscreteObjectKeyFrame KeyTime="0" Value="Collapsed"/>
            </ObjectAnimationUsingKeyFrames>
            <DoubleAnimation Storyboard.TargetName="translate" Storyboard.TargetProperty="(TranslateTransform.X)"
                             To="30" Duration="0:0:0.5"/>
          </Storyboard>
        </VisualState>
      </VisualStateGroup>
    </VisualStateManager.VisualStateGroups>
    <Grid.ColumnDefinitions>
      <ColumnDefinition x:Name="LeftColumn" Width="2*"/>
    </Grid.ColumnDefinitions>
    <Grid.Background><SolidColorBrush x:Name="TextColor" Color="#FF112233"/></Grid.Background>
    <TextBlock x:Name="Title" Text="title">
      <TextBlock.RenderTransform><TranslateTransform x:Name="translate"/></TextBlock.RenderTransform>
    </TextBlock>
  </Grid>)xaml";

TEST_F(MarkupStatesTest, VisualStatesAndStoryboardsRunFromMarkup) {
  auto view = as<controls::UserControl>(LoadXaml(Doc("UserControl", kStatesView), u"states.xaml"));
  ASSERT_TRUE(view);
  auto title = as<controls::TextBlock>(view->FindName(u"Title"));
  auto move = as<media::TranslateTransform>(view->FindName(u"translate"));
  ASSERT_TRUE(title && move);
  auto root = as<controls::Grid>(view->FindName(u"LayoutRoot"));
  // The groups are attached to the Grid inside the control, while GoToState below is given the
  // control itself, so the state change has to find them on the control's content.
  auto groups = VisualStateManager::GetVisualStateGroups(root);
  ASSERT_EQ(groups->Size(), 1u);
  EXPECT_EQ(groups->GetAt(0)->Name(), u"ApplicationViewStates");
  ASSERT_EQ(groups->GetAt(0)->States()->Size(), 2u);
  EXPECT_EQ(groups->GetAt(0)->States()->GetAt(1)->Name(), u"Snapped");

  // False turns off transitions between states, not the state's own storyboard. The key frame at
  // time 0 therefore shows before any Advance, while the half-second animation still has to run
  // its course.
  EXPECT_TRUE(VisualStateManager::GoToState(view, u"Snapped", false));
  EXPECT_EQ(title->Visibility(), Visibility::Collapsed);  // "Collapsed" took the property's type
  Advance(250);
  // With no From, the animation starts at the current X of 0. After 250 of 500 ms it is halfway to
  // 30, which gives 15; the tolerance allows for floating-point rounding along the way.
  EXPECT_NEAR(move->X(), 15.0, 1e-9);
  Advance(250);
  EXPECT_EQ(move->X(), 30.0);
  // This state has no storyboard, so entering it only takes away what Snapped applied. Both
  // properties fall back to their own values at once, without the clock moving.
  EXPECT_TRUE(VisualStateManager::GoToState(view, u"FullScreenLandscape", false));
  EXPECT_EQ(title->Visibility(), Visibility::Visible);
  EXPECT_EQ(move->X(), 0.0);
}

TEST_F(MarkupStatesTest, FindNameAnswersNamedObjectsThatAreNotElements) {
  auto view = as<controls::UserControl>(LoadXaml(Doc("UserControl", kStatesView), u"states.xaml"));
  ASSERT_TRUE(view);
  auto title = as<controls::TextBlock>(view->FindName(u"Title"));
  EXPECT_EQ(as<VisualState>(view->FindName(u"Snapped"))->Name(), u"Snapped");
  EXPECT_TRUE(as<VisualStateGroup>(view->FindName(u"ApplicationViewStates")));
  EXPECT_TRUE(as<Storyboard>(view->FindName(u"SnapStoryboard")));
  // "2*" is a star width of weight 2, a share of the free space rather than two pixels.
  EXPECT_EQ(as<controls::ColumnDefinition>(view->FindName(u"LeftColumn"))->Width(), GridLength::Star(2));
  // The eight hex digits run alpha, red, green, blue, so the leading FF is the opacity.
  EXPECT_EQ(as<media::SolidColorBrush>(view->FindName(u"TextColor"))->Color(), Color::FromArgb(0xFF, 0x11, 0x22, 0x33));
  // The same scope from an element inside it.
  EXPECT_EQ(title->FindName(u"translate").get(), title->RenderTransform().get());
  // An unknown name gives a null result, not an exception.
  EXPECT_FALSE(view->FindName(u"NoSuchName"));
}

TEST_F(MarkupStatesTest, TemplateInstancesKeepTheirNamedObjectsApart) {
  auto root = as<controls::StackPanel>(LoadXaml(
      Doc("StackPanel", R"(<StackPanel.Resources><DataTemplate x:Key="T"><Border x:Name="B">
            <Border.Background><SolidColorBrush x:Name="Fill" Color="Red"/></Border.Background></Border>
          </DataTemplate></StackPanel.Resources>)"),
      u"template.xaml"));
  auto tmpl = as<DataTemplate>(root->Resources()->Lookup(u"T"));
  // Each LoadContent call builds a new tree from the template with its own name scope, so both
  // copies can hold a "Fill" without a clash.
  auto a = as<FrameworkElement>(tmpl->LoadContent());
  auto b = as<FrameworkElement>(tmpl->LoadContent());
  ASSERT_TRUE(a && b);
  auto fill_a = a->FindName(u"Fill");
  auto fill_b = b->FindName(u"Fill");
  ASSERT_TRUE(fill_a && fill_b);
  EXPECT_NE(fill_a.get(), fill_b.get());
  // The name leads to the very brush the border paints with, not to a copy.
  EXPECT_EQ(fill_a.get(), as<controls::Border>(a)->Background().get());
  // Names declared inside a template stay out of the scope of the page that holds it.
  EXPECT_FALSE(root->FindName(u"Fill"));
}

TEST_F(MarkupStatesTest, BindingInASetterBindsEachStyledElement) {
  // A and B share one Style object, so the setter cannot hold a single live binding; each styled
  // element needs its own, with ElementName resolved to the TextBox.
  auto root = as<controls::StackPanel>(LoadXaml(
      Doc("StackPanel", R"(<StackPanel.Resources>
            <Style x:Key="Echo" TargetType="TextBlock"><Setter Property="Text" Value="{Binding Text, ElementName=Source}"/></Style>
          </StackPanel.Resources>
          <TextBox x:Name="Source" Text="first"/>
          <TextBlock x:Name="A" Style="{StaticResource Echo}"/>
          <TextBlock x:Name="B" Style="{StaticResource Echo}" Text="local"/>)"),
      u"setter.xaml"));
  ASSERT_TRUE(root);
  auto source = as<controls::TextBox>(root->FindName(u"Source"));
  auto a = as<controls::TextBlock>(root->FindName(u"A"));
  auto b = as<controls::TextBlock>(root->FindName(u"B"));
  EXPECT_EQ(a->Text(), u"first");
  EXPECT_EQ(b->Text(), u"local");  // a local value wins over the style's binding
  // The new text reaches A inside this call: the test pumps no clock or dispatcher before checking
  // it.
  source->Text(u"second");
  EXPECT_EQ(a->Text(), u"second");
  // The style is cleared before the source changes again, so the last check covers two things.
  // "second" would mean the old value stayed behind, and "third" that the binding was still
  // listening.
  a->ClearValue(FrameworkElement::StyleProperty());
  source->Text(u"third");
  EXPECT_EQ(a->Text(), u"");  // the style's binding left with the style
}

TEST_F(MarkupStatesTest, RegistryCoversBrushesItemsAnimationsAndEnums) {
  // The Pulse storyboard is only loaded and inspected, never begun, so its target names and
  // properties are not put to use in this test.
  auto root = as<controls::StackPanel>(LoadXaml(
      Doc("StackPanel", R"(
          <Border x:Name="Avatar"><Border.Background>
            <ImageBrush x:Name="mpAvatarBack" Stretch="UniformToFill" ImageSource="ms-appx:///Assets/avatar.png"/>
          </Border.Background></Border>
          <FlipView x:Name="Flip"><FlipViewItem/><FlipViewItem/></FlipView>
          <ScrollViewer x:Name="Scroll" VerticalScrollMode="Disabled"/>
          <ListView x:Name="List" SelectionMode="Multiple"/>
          <TextBlock x:Name="Text" FontWeight="SemiBold" FontStyle="Italic"/>
          <Border><Border.Resources>
            <Storyboard x:Key="Pulse" RepeatBehavior="Forever" AutoReverse="True">
              <DoubleAnimationUsingKeyFrames Storyboard.TargetName="Avatar" Storyboard.TargetProperty="Opacity">
                <LinearDoubleKeyFrame KeyTime="0:0:1" Value="0.5"/>
                <EasingDoubleKeyFrame KeyTime="0:0:2" Value="1"><EasingDoubleKeyFrame.EasingFunction>
                  <CubicEase EasingMode="EaseInOut"/></EasingDoubleKeyFrame.EasingFunction></EasingDoubleKeyFrame>
              </DoubleAnimationUsingKeyFrames>
              <ColorAnimation Storyboard.TargetName="Avatar" Storyboard.TargetProperty="X" To="White" FillBehavior="Stop"/>
            </Storyboard>
          </Border.Resources></Border>)"),
      u"registry.xaml"));
  ASSERT_TRUE(root);
  auto brush = as<media::ImageBrush>(root->FindName(u"mpAvatarBack"));
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->Stretch(), media::Stretch::UniformToFill);
  // The ImageSource attribute is plain text in the markup; the loader turns it into a BitmapImage
  // that keeps the address as written.
  EXPECT_EQ(as<media::imaging::BitmapImage>(brush->ImageSource())->UriSource(), u"ms-appx:///Assets/avatar.png");
  auto flip = as<controls::FlipView>(root->FindName(u"Flip"));
  ASSERT_EQ(flip->Items()->Size(), 2u);
  EXPECT_TRUE(as<controls::FlipViewItem>(flip->Items()->GetAt(0)));
  EXPECT_EQ(as<controls::ScrollViewer>(root->FindName(u"Scroll"))->VerticalScrollMode(), controls::ScrollMode::Disabled);
  EXPECT_EQ(as<controls::ListView>(root->FindName(u"List"))->SelectionMode(), controls::ListViewSelectionMode::Multiple);
  EXPECT_EQ(as<controls::TextBlock>(root->FindName(u"Text"))->FontWeight(), FontWeights::SemiBold());
  // Index 5 is the unnamed second Border, after Avatar, Flip, Scroll, List and Text. Adding an
  // element ahead of it in the markup shifts this index.
  auto border = as<controls::Border>(root->Children()->GetAt(5));
  auto pulse = as<Storyboard>(border->Resources()->Lookup(u"Pulse"));
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->RepeatBehavior(), RepeatBehavior::Forever());
  ASSERT_EQ(pulse->Children()->Size(), 2u);
  auto frames = as<DoubleAnimationUsingKeyFrames>(pulse->Children()->GetAt(0));
  ASSERT_EQ(frames->KeyFrames()->Size(), 2u);
  EXPECT_EQ(frames->KeyFrames()->GetAt(0)->KeyTime(), TimeSpan::FromSeconds(1));
  // The target property is an attached value stored on the animation, so it is read through
  // Storyboard's static getter.
  EXPECT_EQ(Storyboard::GetTargetProperty(frames), u"Opacity");
  EXPECT_TRUE(as<CubicEase>(frames->KeyFrames()->GetAt(1)->EasingFunction()));
  EXPECT_EQ(as<ColorAnimation>(pulse->Children()->GetAt(1))->FillBehavior(), FillBehavior::Stop);
}

TEST(MarkupConversionTest, TimeSpansDurationsAndRepeats) {
  // Results are compared as raw 100 ns ticks, 10,000,000 to the second, so an error of one tick
  // shows.
  auto ts = [](const char16_t* t) { return unbox<TimeSpan>(ConvertText(u"Windows.Foundation.TimeSpan", t)).Duration; };
  EXPECT_EQ(ts(u"0"), 0);
  EXPECT_EQ(ts(u"0:0:0.5"), 5000000);
  // One minute and 2.25 seconds is 62.25 s, or 622,500,000 ticks.
  EXPECT_EQ(ts(u"00:01:02.25"), 622500000);
  // Two parts mean hours and minutes, not minutes and seconds: 90 minutes is 5400 s.
  EXPECT_EQ(ts(u"1:30"), 54000000000);
  // The number before the first dot counts days: 86,400 s plus 1 s makes 86,401 s.
  EXPECT_EQ(ts(u"1.00:00:01"), 864010000000);
  EXPECT_EQ(unbox<Duration>(ConvertText(u"Windows.UI.Xaml.Duration", u"Forever")), Duration::Forever());
  EXPECT_EQ(unbox<Duration>(ConvertText(u"Windows.UI.Xaml.Duration", u"0:0:2")),
            Duration::FromTimeSpan(TimeSpan::FromSeconds(2)));
  EXPECT_EQ(unbox<RepeatBehavior>(ConvertText(u"Windows.UI.Xaml.Media.Animation.RepeatBehavior", u"3x")),
            RepeatBehavior::FromCount(3));
  // In order: empty text, no number, minutes past 59, too many parts, eight fraction digits where
  // seven already reach one tick, hours past 23, a lone sign, and a number too large. As days,
  // 99999999 would need about 8.6e19 ticks, beyond a signed 64-bit count.
  for (const char16_t* bad : {u"", u"x", u"0:60", u"1:2:3:4", u"0:0:0.12345678", u"24:00", u"-", u"99999999"}) {
    EXPECT_THROW(ConvertText(u"Windows.Foundation.TimeSpan", bad), XamlParseException) << String(bad).ToUtf8();
  }
  EXPECT_THROW(ConvertText(u"Windows.UI.Text.FontWeight", u"Heavyish"), XamlParseException);
}

}  // namespace
}  // namespace platform::xaml::markup

namespace platform::xaml::markup {
namespace {

// An element given as a list item is shown as it is, not taken as data: it
// would inherit itself as its data context and never be released.
TEST(MarkupLifetimeTest, ListAndRichTextElementsAreReleasedWithTheirTree) {
  // The weak references are declared outside the block so that they outlive the tree without
  // keeping it alive.
  WeakRef<Object> list, item, rich, run;
  {
    auto root = as<controls::StackPanel>(LoadXaml(
        Doc("StackPanel", R"(<ListView x:Name="L"><TextBlock x:Name="I"/><TextBlock/></ListView>
              <RichTextBlock x:Name="R"><Paragraph><Run x:Name="Q" Text="a"/></Paragraph></RichTextBlock>)"),
        u"lifetime.xaml"));
    ASSERT_TRUE(root);
    list = WeakRef<Object>(root->FindName(u"L"));
    item = WeakRef<Object>(root->FindName(u"I"));
    rich = WeakRef<Object>(root->FindName(u"R"));
    // Resolving here also proves that the weak reference worked while the tree stood, so the null
    // result after the block means a real release. This strong reference ends with the block too.
    auto text = as<controls::TextBlock>(item.Resolve());
    ASSERT_TRUE(text);
    EXPECT_NE(text->DataContext().get(), text.get());
    auto para = as<documents::Paragraph>(as<controls::RichTextBlock>(rich.Resolve())->Blocks()->GetAt(0));
    run = WeakRef<Object>(para->Inlines()->GetAt(0));
  }
  // The block has dropped root and the other strong locals. An object that still resolves here is
  // being held by something else, such as a reference cycle within the tree.
  EXPECT_FALSE(list.Resolve());
  EXPECT_FALSE(item.Resolve());
  EXPECT_FALSE(rich.Resolve());
  EXPECT_FALSE(run.Resolve());
}

}  // namespace
}  // namespace platform::xaml::markup
