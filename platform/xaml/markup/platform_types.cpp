// The layer's own types for the markup loader: activators, content
// properties and the members that are not dependency properties.
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/controls/shapes.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/style.h"

namespace platform::xaml::markup {
namespace {

using namespace controls;

// Makes an activator: a function that creates a new default-constructed T on each call and returns
// it as a plain Object. T needs a constructor that can be called without arguments; types that
// lack one use their own lambda below.
template <class T>
std::function<Ref<Object>()> New() {
  return [] { return Ref<Object>(make<T>()); };
}

// A collection member that appends items of type Item to Owner's vector.
template <class Owner, class Item, auto Collection>
XamlMember Items(String name) {
  // The fields are the name, the value's type name, then the getter, setter and add functions,
  // with nullptr for an operation the member does not offer. Here only add is given, and it
  // ignores the key. Collection is a pointer to the method that returns the vector; that method
  // must not be overloaded, or its type cannot be deduced.
  return {std::move(name), u"Object", nullptr, nullptr, [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
            ((*safe_cast<Owner>(o)).*Collection)()->Append(safe_cast<Item>(item));
          }};
}

// Registers the animation, transition and visual state types. Fill calls it on the same registry,
// and the names it shares with Fill are linked by string only.
void AddAnimationTypes(XamlTypeRegistry& r) {
  namespace anim = media::animation;
  // Base types are given by name and looked up only when a member is searched, so a type may be
  // registered before its base.
  const String kDO = u"Windows.UI.Xaml.DependencyObject";
  const String kTimeline = u"Windows.UI.Xaml.Media.Animation.Timeline";
  // Registered without an activator: the entry serves as a link in the base chain.
  r.Add(kTimeline, kDO);
  // Storyboard.TargetName / TargetProperty are attached to any timeline.
  r.Add(u"Windows.UI.Xaml.Media.Animation.Storyboard", kTimeline, New<anim::Storyboard>(), u"Children")
      .Member(Items<anim::Storyboard, anim::Timeline, &anim::Storyboard::Children>(u"Children"))
      .Member({u"TargetName", u"String", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 // The object is the timeline that carries the attached value, not the storyboard
                 // around it, hence the cast to Timeline. A null value is stored as an empty
                 // string.
                 anim::Storyboard::SetTargetName(safe_cast<anim::Timeline>(o), v ? v->ToString() : String());
               }})
      .Member({u"TargetProperty", u"String", nullptr, [](const Ref<Object>& o, const Ref<Object>& v) {
                 anim::Storyboard::SetTargetProperty(safe_cast<anim::Timeline>(o), v ? v->ToString() : String());
               }});
  r.Add(u"Windows.UI.Xaml.Media.Animation.DoubleAnimation", kTimeline, New<anim::DoubleAnimation>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.ColorAnimation", kTimeline, New<anim::ColorAnimation>());
  // Naming KeyFrames as the content property lets frames be written directly inside the animation
  // element. The member of the same name then appends them one by one.
  r.Add(u"Windows.UI.Xaml.Media.Animation.DoubleAnimationUsingKeyFrames", kTimeline,
        New<anim::DoubleAnimationUsingKeyFrames>(), u"KeyFrames")
      .Member(Items<anim::DoubleAnimationUsingKeyFrames, anim::DoubleKeyFrame,
                    &anim::DoubleAnimationUsingKeyFrames::KeyFrames>(u"KeyFrames"));
  r.Add(u"Windows.UI.Xaml.Media.Animation.ColorAnimationUsingKeyFrames", kTimeline,
        New<anim::ColorAnimationUsingKeyFrames>(), u"KeyFrames")
      .Member(Items<anim::ColorAnimationUsingKeyFrames, anim::ColorKeyFrame,
                    &anim::ColorAnimationUsingKeyFrames::KeyFrames>(u"KeyFrames"));
  r.Add(u"Windows.UI.Xaml.Media.Animation.ObjectAnimationUsingKeyFrames", kTimeline,
        New<anim::ObjectAnimationUsingKeyFrames>(), u"KeyFrames")
      .Member(Items<anim::ObjectAnimationUsingKeyFrames, anim::ObjectKeyFrame,
                    &anim::ObjectAnimationUsingKeyFrames::KeyFrames>(u"KeyFrames"));
  const String kDoubleFrame = u"Windows.UI.Xaml.Media.Animation.DoubleKeyFrame";
  r.Add(kDoubleFrame, kDO);
  r.Add(u"Windows.UI.Xaml.Media.Animation.LinearDoubleKeyFrame", kDoubleFrame, New<anim::LinearDoubleKeyFrame>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.DiscreteDoubleKeyFrame", kDoubleFrame, New<anim::DiscreteDoubleKeyFrame>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.EasingDoubleKeyFrame", kDoubleFrame, New<anim::EasingDoubleKeyFrame>());
  const String kColorFrame = u"Windows.UI.Xaml.Media.Animation.ColorKeyFrame";
  r.Add(kColorFrame, kDO);
  // Linear and discrete color frames share one C++ class and differ only in the kind passed to its
  // constructor. New cannot pass an argument, so each name has its own activator.
  r.Add(u"Windows.UI.Xaml.Media.Animation.LinearColorKeyFrame", kColorFrame,
        [] { return Ref<Object>(make<anim::ColorKeyFrame>(anim::KeyFrameKind::Linear)); });
  r.Add(u"Windows.UI.Xaml.Media.Animation.DiscreteColorKeyFrame", kColorFrame,
        [] { return Ref<Object>(make<anim::ColorKeyFrame>(anim::KeyFrameKind::Discrete)); });
  r.Add(u"Windows.UI.Xaml.Media.Animation.ObjectKeyFrame", kDO);
  // Value is named as the content, but no member is registered for it in this table, so FindMember
  // on the registry alone does not find it.
  r.Add(u"Windows.UI.Xaml.Media.Animation.DiscreteObjectKeyFrame", u"Windows.UI.Xaml.Media.Animation.ObjectKeyFrame",
        New<anim::DiscreteObjectKeyFrame>(), u"Value");
  const String kEase = u"Windows.UI.Xaml.Media.Animation.EasingFunctionBase";
  // The easing types differ only in name and activator here. They add no members or content
  // property of their own.
  r.Add(kEase, kDO);
  r.Add(u"Windows.UI.Xaml.Media.Animation.CircleEase", kEase, New<anim::CircleEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.ExponentialEase", kEase, New<anim::ExponentialEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.PowerEase", kEase, New<anim::PowerEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.QuadraticEase", kEase, New<anim::QuadraticEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.CubicEase", kEase, New<anim::CubicEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.QuarticEase", kEase, New<anim::QuarticEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.QuinticEase", kEase, New<anim::QuinticEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.SineEase", kEase, New<anim::SineEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.BackEase", kEase, New<anim::BackEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.ElasticEase", kEase, New<anim::ElasticEase>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.BounceEase", kEase, New<anim::BounceEase>());
  const String kTransition = u"Windows.UI.Xaml.Media.Animation.Transition";
  r.Add(kTransition, kDO);
  r.Add(u"Windows.UI.Xaml.Media.Animation.PopupThemeTransition", kTransition, New<anim::PopupThemeTransition>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.EntranceThemeTransition", kTransition, New<anim::EntranceThemeTransition>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.ContentThemeTransition", kTransition, New<anim::ContentThemeTransition>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.AddDeleteThemeTransition", kTransition,
        New<anim::AddDeleteThemeTransition>());
  r.Add(u"Windows.UI.Xaml.Media.Animation.RepositionThemeTransition", kTransition,
        New<anim::RepositionThemeTransition>());
  // The collection is itself the object being filled, so it offers a member called Items that
  // appends to the object. Items below cannot be replaced by the template, which expects a method
  // that returns the vector.
  r.Add(u"Windows.UI.Xaml.Media.Animation.TransitionCollection", kDO, New<anim::TransitionCollection>(), u"Items")
      .Member({u"Items", u"Object", nullptr, nullptr, [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 safe_cast<anim::TransitionCollection>(o)->Append(safe_cast<anim::Transition>(item));
               }});
  // Visual states: VisualStateManager.VisualStateGroups is attached to an element.
  r.Add(u"Windows.UI.Xaml.VisualStateManager", {})
      .Member({u"VisualStateGroups", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 // The owner of an attached member is only a name to look up: the object passed in
                 // is the element, and the group is appended to the list kept for that element.
                 // The manager has no activator and no base, so a search on it ends after one
                 // step.
                 VisualStateManager::GetVisualStateGroups(safe_cast<FrameworkElement>(o))
                     ->Append(safe_cast<VisualStateGroup>(item));
               }});
  r.Add(u"Windows.UI.Xaml.VisualStateGroup", kDO, New<VisualStateGroup>(), u"States")
      .Member(Items<VisualStateGroup, VisualState, &VisualStateGroup::States>(u"States"));
  // The storyboard is a single value with a getter and a setter, while Setters is a list with only
  // an add function. A storyboard can be written directly inside the state because it is the
  // content property; setters need the property element.
  r.Add(u"Windows.UI.Xaml.VisualState", kDO, New<VisualState>(), u"Storyboard")
      .Member({u"Storyboard", u"Windows.UI.Xaml.Media.Animation.Storyboard",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<VisualState>(o)->Storyboard(); },
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 safe_cast<VisualState>(o)->Storyboard(safe_cast<anim::Storyboard>(v));
               }})
      .Member(Items<VisualState, Setter, &VisualState::Setters>(u"Setters"));
}

// Shared by the panels that derive from Panel, since FindMember reaches this entry through the
// base chain. Order matters: children are appended in the order they are added.
void AddChildren(const Ref<Object>& panel, const Ref<Object>& item, const String&) {
  // The result of the cast is tested so that a wrong item ends in an error that names the rule.
  // Nothing has been added to the panel at that point.
  auto el = as<UIElement>(item);
  if (!el) throw InvalidCastException("a panel holds elements only");
  safe_cast<Panel>(panel)->Children()->Append(el);
}

// Adds one item to a dictionary, choosing between three cases: a dictionary without a key is
// merged, an item with a key is inserted under it, and a style without a key takes its key from
// its target type. It serves both the Resources member of an element and the Items member of a
// dictionary.
void AddResource(const Ref<Object>& dict, const Ref<Object>& item, const String& key) {
  auto d = safe_cast<ResourceDictionary>(dict);
  // The missing key is part of the test: a dictionary that has a key is an ordinary resource and
  // goes on to Insert. Merging has to be handled first, because a dictionary without a key would
  // otherwise reach the exception below.
  if (auto merged = as<ResourceDictionary>(item); merged && key.IsEmpty()) {
    d->MergedDictionaries()->Append(merged);
    return;
  }
  // An explicit key takes precedence, so a style with both a key and a target type is stored under
  // the key alone. For an implicit style the target type must already be set when it is added,
  // because its name is read here.
  String k = key;
  if (k.IsEmpty()) {
    // An implicit style is kept under its target type's name.
    if (auto style = as<Style>(item)) k = style->TargetType().Name;
  }
  // Reached with an empty key by an item that is neither a dictionary nor a style, and also by a
  // style whose target type is empty. It throws before the dictionary is changed.
  if (k.IsEmpty()) throw InvalidArgumentException("a resource needs x:Key");
  d->Insert(k, item);
}

// Fills an empty registry with the platform's types. Each Add gives the full name, the base name,
// an activator and a content property; the last two may be left out. A type needs to state only
// what differs from its base, since both lookups walk up the chain.
void Fill(XamlTypeRegistry& r) {
  const String kDO = u"Windows.UI.Xaml.DependencyObject";
  // The empty base name marks the root; the loops in FindMember and FindContentProperty stop on
  // it.
  r.Add(kDO, {});
  r.Add(u"Windows.UI.Xaml.UIElement", kDO);
  // Registered here once for all elements. For a Button the search passes Button, ButtonBase,
  // ContentControl and Control and finds Resources at the fifth step.
  r.Add(u"Windows.UI.Xaml.FrameworkElement", u"Windows.UI.Xaml.UIElement")
      .Member({u"Resources", u"Windows.UI.Xaml.ResourceDictionary",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<FrameworkElement>(o)->Resources(); },
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 // Setting replaces the element's whole dictionary, whereas the add function below
                 // puts one item into the dictionary the element already has.
                 safe_cast<FrameworkElement>(o)->Resources(safe_cast<ResourceDictionary>(v));
               },
               [](const Ref<Object>& o, const Ref<Object>& item, const String& key) {
                 // Passes the key on, so the rules of AddResource hold here too: a dictionary
                 // added without a key is merged and does not replace the existing one.
                 AddResource(safe_cast<FrameworkElement>(o)->Resources(), item, key);
               }});
  // The activator is empty, but the content property is inherited: Grid, StackPanel, Canvas and
  // WrapGrid all get Children from here without naming it.
  r.Add(u"Windows.UI.Xaml.Controls.Panel", u"Windows.UI.Xaml.FrameworkElement", {}, u"Children")
      .Member({u"Children", u"Windows.UI.Xaml.Controls.UIElementCollection", nullptr, nullptr, AddChildren});
  // Only the two definition lists are added here; the child elements still go through Children of
  // Panel. SwapChainBackgroundPanel names Grid as its base and so finds the definitions as well.
  r.Add(u"Windows.UI.Xaml.Controls.Grid", u"Windows.UI.Xaml.Controls.Panel", New<Grid>())
      .Member({u"RowDefinitions", u"Windows.UI.Xaml.Controls.RowDefinitionCollection", nullptr, nullptr,
               [](const Ref<Object>& g, const Ref<Object>& item, const String&) {
                 safe_cast<Grid>(g)->RowDefinitions()->Append(safe_cast<RowDefinition>(item));
               }})
      .Member({u"ColumnDefinitions", u"Windows.UI.Xaml.Controls.ColumnDefinitionCollection", nullptr, nullptr,
               [](const Ref<Object>& g, const Ref<Object>& item, const String&) {
                 safe_cast<Grid>(g)->ColumnDefinitions()->Append(safe_cast<ColumnDefinition>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Controls.StackPanel", u"Windows.UI.Xaml.Controls.Panel", New<StackPanel>());
  r.Add(u"Windows.UI.Xaml.Controls.Canvas", u"Windows.UI.Xaml.Controls.Panel", New<Canvas>());
  r.Add(u"Windows.UI.Xaml.Controls.RowDefinition", kDO, New<RowDefinition>());
  r.Add(u"Windows.UI.Xaml.Controls.ColumnDefinition", kDO, New<ColumnDefinition>());
  // Child holds one element, so it has a setter and no add function, and a second value goes
  // through the setter again.
  r.Add(u"Windows.UI.Xaml.Controls.Border", u"Windows.UI.Xaml.FrameworkElement", New<Border>(), u"Child")
      .Member({u"Child", u"Windows.UI.Xaml.UIElement",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<Border>(o)->Child(); },
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Border>(o)->Child(safe_cast<UIElement>(v)); }});
  // The content property is only a name. Text has no entry of its own here because this table
  // lists just the members that are not dependency properties.
  r.Add(u"Windows.UI.Xaml.Controls.TextBlock", u"Windows.UI.Xaml.FrameworkElement", New<TextBlock>(), u"Text");
  r.Add(u"Windows.UI.Xaml.Controls.Image", u"Windows.UI.Xaml.FrameworkElement", New<Image>());
  r.Add(u"Windows.UI.Xaml.Shapes.Shape", u"Windows.UI.Xaml.FrameworkElement");
  r.Add(u"Windows.UI.Xaml.Shapes.Rectangle", u"Windows.UI.Xaml.Shapes.Shape", New<shapes::Rectangle>());
  r.Add(u"Windows.UI.Xaml.Shapes.Ellipse", u"Windows.UI.Xaml.Shapes.Shape", New<shapes::Ellipse>());
  r.Add(u"Windows.UI.Xaml.Controls.Control", u"Windows.UI.Xaml.FrameworkElement");
  // Content set here is inherited by the buttons, ScrollViewer, AppBar and the item containers,
  // which is why their entries leave it out. Changing the name here changes it for all of them.
  r.Add(u"Windows.UI.Xaml.Controls.ContentControl", u"Windows.UI.Xaml.Controls.Control", New<ContentControl>(),
        u"Content");
  r.Add(u"Windows.UI.Xaml.Controls.UserControl", u"Windows.UI.Xaml.Controls.Control", New<UserControl>(), u"Content");
  r.Add(u"Windows.UI.Xaml.Controls.Page", u"Windows.UI.Xaml.Controls.UserControl", New<Page>());
  r.Add(u"Windows.UI.Xaml.Controls.Primitives.ButtonBase", u"Windows.UI.Xaml.Controls.ContentControl");
  r.Add(u"Windows.UI.Xaml.Controls.Button", u"Windows.UI.Xaml.Controls.Primitives.ButtonBase", New<Button>());
  r.Add(u"Windows.UI.Xaml.Controls.HyperlinkButton", u"Windows.UI.Xaml.Controls.Primitives.ButtonBase",
        New<HyperlinkButton>());
  r.Add(u"Windows.UI.Xaml.Controls.Primitives.ToggleButton", u"Windows.UI.Xaml.Controls.Primitives.ButtonBase");
  r.Add(u"Windows.UI.Xaml.Controls.CheckBox", u"Windows.UI.Xaml.Controls.Primitives.ToggleButton", New<CheckBox>());
  r.Add(u"Windows.UI.Xaml.Controls.TextBox", u"Windows.UI.Xaml.Controls.Control", New<TextBox>());
  r.Add(u"Windows.UI.Xaml.Controls.PasswordBox", u"Windows.UI.Xaml.Controls.Control", New<PasswordBox>());
  r.Add(u"Windows.UI.Xaml.Controls.RichEditBox", u"Windows.UI.Xaml.Controls.Control", New<RichEditBox>());
  // ListView, ComboBox, GridView and FlipView inherit both the content property and this member.
  // Items may be of any type, so they are appended without a cast.
  r.Add(u"Windows.UI.Xaml.Controls.ItemsControl", u"Windows.UI.Xaml.Controls.Control", New<ItemsControl>(), u"Items")
      .Member({u"Items", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 safe_cast<ItemsControl>(o)->Items()->Append(item);
               }});
  r.Add(u"Windows.UI.Xaml.Controls.ListView", u"Windows.UI.Xaml.Controls.ItemsControl", New<ListView>());
  r.Add(u"Windows.UI.Xaml.Controls.ComboBox", u"Windows.UI.Xaml.Controls.ItemsControl", New<ComboBox>());
  r.Add(u"Windows.UI.Xaml.Controls.WrapGrid", u"Windows.UI.Xaml.Controls.Panel", New<WrapGrid>());
  r.Add(u"Windows.UI.Xaml.Controls.SwapChainBackgroundPanel", u"Windows.UI.Xaml.Controls.Grid",
        New<SwapChainBackgroundPanel>());
  r.Add(u"Windows.UI.Xaml.Controls.ContentPresenter", u"Windows.UI.Xaml.FrameworkElement", New<ContentPresenter>(),
        u"Content");
  r.Add(u"Windows.UI.Xaml.Controls.ItemsPresenter", u"Windows.UI.Xaml.FrameworkElement", New<ItemsPresenter>());
  r.Add(u"Windows.UI.Xaml.Controls.RadioButton", u"Windows.UI.Xaml.Controls.Primitives.ToggleButton",
        New<RadioButton>());
  r.Add(u"Windows.UI.Xaml.Controls.ToggleSwitch", u"Windows.UI.Xaml.Controls.Control", New<ToggleSwitch>());
  r.Add(u"Windows.UI.Xaml.Controls.Primitives.RangeBase", u"Windows.UI.Xaml.Controls.Control");
  r.Add(u"Windows.UI.Xaml.Controls.ProgressBar", u"Windows.UI.Xaml.Controls.Primitives.RangeBase", New<ProgressBar>());
  r.Add(u"Windows.UI.Xaml.Controls.Slider", u"Windows.UI.Xaml.Controls.Primitives.RangeBase", New<Slider>());
  r.Add(u"Windows.UI.Xaml.Controls.ProgressRing", u"Windows.UI.Xaml.Controls.Control", New<ProgressRing>());
  r.Add(u"Windows.UI.Xaml.Controls.ScrollViewer", u"Windows.UI.Xaml.Controls.ContentControl", New<ScrollViewer>());
  r.Add(u"Windows.UI.Xaml.Controls.AppBar", u"Windows.UI.Xaml.Controls.ContentControl", New<AppBar>());
  r.Add(u"Windows.UI.Xaml.Controls.WebView", u"Windows.UI.Xaml.FrameworkElement", New<WebView>());
  r.Add(u"Windows.UI.Xaml.Controls.GridView", u"Windows.UI.Xaml.Controls.ItemsControl", New<GridView>());
  r.Add(u"Windows.UI.Xaml.Controls.FlipView", u"Windows.UI.Xaml.Controls.ItemsControl", New<FlipView>());
  r.Add(u"Windows.UI.Xaml.Controls.ListViewItem", u"Windows.UI.Xaml.Controls.ContentControl", New<ListViewItem>());
  r.Add(u"Windows.UI.Xaml.Controls.ComboBoxItem", u"Windows.UI.Xaml.Controls.ContentControl", New<ComboBoxItem>());
  r.Add(u"Windows.UI.Xaml.Controls.RichTextBlock", u"Windows.UI.Xaml.FrameworkElement", New<RichTextBlock>(), u"Blocks")
      .Member({u"Blocks", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 // Only blocks are accepted, so inline text has to be wrapped in a Paragraph,
                 // whose own content is Inlines.
                 safe_cast<RichTextBlock>(o)->Blocks()->Append(safe_cast<documents::Block>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Documents.Paragraph", kDO, New<documents::Paragraph>(), u"Inlines")
      .Member({u"Inlines", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 safe_cast<documents::Paragraph>(o)->Inlines()->Append(safe_cast<documents::Inline>(item));
               }});
  // Inline is registered further down. That works because the base is stored as a name and
  // followed only after the whole table is filled.
  r.Add(u"Windows.UI.Xaml.Documents.Run", u"Windows.UI.Xaml.Documents.Inline", New<documents::Run>(), u"Text");
  r.Add(u"Windows.UI.Xaml.Media.Transform", kDO);
  r.Add(u"Windows.UI.Xaml.Media.TranslateTransform", u"Windows.UI.Xaml.Media.Transform",
        New<media::TranslateTransform>());
  r.Add(u"Windows.UI.Xaml.Media.ScaleTransform", u"Windows.UI.Xaml.Media.Transform", New<media::ScaleTransform>());
  r.Add(u"Windows.UI.Xaml.Media.RotateTransform", u"Windows.UI.Xaml.Media.Transform", New<media::RotateTransform>());
  r.Add(u"Windows.UI.Xaml.Media.Brush", kDO);
  r.Add(u"Windows.UI.Xaml.Media.SolidColorBrush", u"Windows.UI.Xaml.Media.Brush", New<media::SolidColorBrush>());
  r.Add(u"Windows.UI.Xaml.Media.ImageSource", kDO);
  r.Add(u"Windows.UI.Xaml.Media.Imaging.BitmapSource", u"Windows.UI.Xaml.Media.ImageSource");
  r.Add(u"Windows.UI.Xaml.Media.Imaging.BitmapImage", u"Windows.UI.Xaml.Media.Imaging.BitmapSource",
        New<media::imaging::BitmapImage>());
  r.Add(u"Windows.UI.Xaml.Media.TileBrush", u"Windows.UI.Xaml.Media.Brush");
  r.Add(u"Windows.UI.Xaml.Media.ImageBrush", u"Windows.UI.Xaml.Media.TileBrush", New<media::ImageBrush>());
  r.Add(u"Windows.UI.Xaml.Media.GradientStop", kDO, New<media::GradientStop>());
  // Stops can be written directly inside the brush. The template casts each one to GradientStop
  // before it is appended to the brush's own list.
  r.Add(u"Windows.UI.Xaml.Media.LinearGradientBrush", u"Windows.UI.Xaml.Media.Brush", New<media::LinearGradientBrush>(),
        u"GradientStops")
      .Member(Items<media::LinearGradientBrush, media::GradientStop, &media::LinearGradientBrush::GradientStops>(
          u"GradientStops"));
  r.Add(u"Windows.UI.Xaml.Media.TransformGroup", u"Windows.UI.Xaml.Media.Transform", New<media::TransformGroup>(),
        u"Children")
      .Member(Items<media::TransformGroup, media::Transform, &media::TransformGroup::Children>(u"Children"));
  // An intermediate link without an activator: FlipViewItem, GridViewItem and ListBoxItem reach
  // the Content property of ContentControl through it, at the third step.
  r.Add(u"Windows.UI.Xaml.Controls.Primitives.SelectorItem", u"Windows.UI.Xaml.Controls.ContentControl");
  r.Add(u"Windows.UI.Xaml.Controls.FlipViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem",
        New<FlipViewItem>());
  r.Add(u"Windows.UI.Xaml.Controls.GridViewItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem",
        New<GridViewItem>());
  r.Add(u"Windows.UI.Xaml.Controls.ListBoxItem", u"Windows.UI.Xaml.Controls.Primitives.SelectorItem",
        New<ListBoxItem>());
  r.Add(u"Windows.UI.Xaml.Controls.Primitives.Popup", u"Windows.UI.Xaml.FrameworkElement", New<primitives::Popup>(), u"Child");
  const String kInline = u"Windows.UI.Xaml.Documents.Inline";
  r.Add(kInline, kDO);
  // Bold, Italic and Underline use Span as their base and get Inlines from it, both as content and
  // as a member, so they can be nested in one another.
  r.Add(u"Windows.UI.Xaml.Documents.Span", kInline, New<documents::Span>(), u"Inlines")
      .Member(Items<documents::Span, documents::Inline, &documents::Span::Inlines>(u"Inlines"));
  r.Add(u"Windows.UI.Xaml.Documents.Bold", u"Windows.UI.Xaml.Documents.Span", New<documents::Bold>());
  r.Add(u"Windows.UI.Xaml.Documents.Italic", u"Windows.UI.Xaml.Documents.Span", New<documents::Italic>());
  r.Add(u"Windows.UI.Xaml.Documents.Underline", u"Windows.UI.Xaml.Documents.Span", New<documents::Underline>());
  r.Add(u"Windows.UI.Xaml.Documents.LineBreak", kInline, New<documents::LineBreak>());
  r.Add(u"Windows.UI.Xaml.Documents.InlineUIContainer", kInline, New<documents::InlineUIContainer>(), u"Child")
      .Member({u"Child", u"Windows.UI.Xaml.UIElement",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<documents::InlineUIContainer>(o)->Child(); },
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 safe_cast<documents::InlineUIContainer>(o)->Child(safe_cast<UIElement>(v));
               }});
  // Its position among the other calls has no effect on lookups, since the types refer to each
  // other by name.
  AddAnimationTypes(r);
  // Items takes the key along with the item and applies AddResource. MergedDictionaries below
  // ignores the key and accepts only dictionaries, so a dictionary listed there is merged even if
  // it has a key.
  r.Add(u"Windows.UI.Xaml.ResourceDictionary", kDO, New<ResourceDictionary>(), u"Items")
      .Member({u"Items", u"Object", nullptr, nullptr, AddResource})
      .Member({u"MergedDictionaries", u"Object", nullptr, nullptr,
               [](const Ref<Object>& d, const Ref<Object>& item, const String&) {
                 safe_cast<ResourceDictionary>(d)->MergedDictionaries()->Append(safe_cast<ResourceDictionary>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Style", kDO, New<Style>(), u"Setters")
      .Member({u"TargetType", u"Windows.UI.Xaml.Interop.TypeName", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 // Stores the type as text without checking that it exists. AddResource later
                 // reads this name as the key of a style that has none; a null value gives an
                 // empty name, and such a style then needs an explicit key.
                 safe_cast<Style>(o)->TargetType(TypeName{v ? v->ToString() : String()});
               }})
      .Member({u"BasedOn", u"Windows.UI.Xaml.Style", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Style>(o)->BasedOn(as<Style>(v)); }})
      .Member({u"Setters", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 // Appends in markup order. Each item must be a Setter, although the member's
                 // declared type is just Object.
                 safe_cast<Style>(o)->Setters()->Append(safe_cast<Setter>(item));
               }});
  // Setter.Property is resolved by the loader against the style's target.
  r.Add(u"Windows.UI.Xaml.Setter", kDO, New<Setter>(), u"Value")
      .Member({u"Value", u"Object", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Setter>(o)->Value(v); }});
  // No content property is named here or in the template types below. For DataTemplate,
  // FindContentProperty passes FrameworkTemplate and DependencyObject, meets the empty base and
  // returns an empty string.
  r.Add(u"Windows.UI.Xaml.FrameworkTemplate", kDO);
  r.Add(u"Windows.UI.Xaml.DataTemplate", u"Windows.UI.Xaml.FrameworkTemplate", New<DataTemplate>());
  r.Add(u"Windows.UI.Xaml.Controls.ControlTemplate", u"Windows.UI.Xaml.FrameworkTemplate", New<ControlTemplate>())
      .Member({u"TargetType", u"Windows.UI.Xaml.Interop.TypeName", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 // Kept apart from the member of Style: the two classes share no base that could
                 // hold it, so the conversion from text is repeated for this type.
                 safe_cast<ControlTemplate>(o)->TargetType(TypeName{v ? v->ToString() : String()});
               }});
  r.Add(u"Windows.UI.Xaml.Controls.ItemsPanelTemplate", u"Windows.UI.Xaml.FrameworkTemplate",
        New<ItemsPanelTemplate>());
}

}  // namespace

// Registers a type under its full and its short name and returns it, so that the caller can chain
// Member calls on it. Both tables below hold the same object, so members added through the
// reference are visible whichever table is used. Registering a name again replaces its entry in
// by_name_.
XamlType& XamlTypeRegistry::Add(String full_name, String base_type, std::function<Ref<Object>()> activator,
                                String content_property) {
  auto t = make<XamlType>();
  // Copied and not moved, unlike the other parameters, because the name is still needed below as a
  // key and as the text behind the view.
  t->full_name = full_name;
  t->base_type = std::move(base_type);
  t->activator = std::move(activator);
  t->content_property = std::move(content_property);
  auto v = full_name.View();
  auto dot = v.rfind(u'.');
  // The short name is the part after the last dot: Windows.UI.Xaml.Controls.Button is entered as
  // Button, and a name without a dot is entered whole. If two types end in the same word, the one
  // added later takes over the short name, while both stay reachable by full name.
  short_names_[String(dot == std::u16string_view::npos ? v : v.substr(dot + 1))] = full_name;
  types_[full_name] = t;
  by_name_[full_name] = t;
  return *t;
}

// Needs the exact full name and returns null for an unknown one. Short names have to go through
// FullNameOf first.
Ref<XamlType> XamlTypeRegistry::GetXamlType(const String& full_name) {
  auto it = by_name_.find(full_name);
  return it == by_name_.end() ? nullptr : it->second;
}

// Looks for a member on the type and then on its bases, so the nearest definition wins over one
// further up. Returns null if no type in the chain has the member.
XamlMemberRef XamlTypeRegistry::FindMember(const String& type, const String& member,
                                           IXamlMetadataProvider* fallback) {
  String name = type;
  // The limit ends the search if base names form a cycle, which the registry does not check for.
  // The chains here are far shorter: CheckBox reaches DependencyObject at the eighth lookup.
  for (int guard = 0; guard < 64 && !name.IsEmpty(); ++guard) {
    Ref<XamlType> t = GetXamlType(name);
    // The fallback is asked again at each step, after the registry, so a type known only to the
    // provider can derive from a platform type such as Page and still find inherited members. A
    // name known to both resolves to the registry's entry.
    if (!t && fallback) t = fallback->GetXamlType(name);
    // An unknown name ends the search, because without its entry the next base is not known
    // either.
    if (!t) return nullptr;
    // The result is built from the type as well as the member's address, since the member lives
    // inside that type's own map.
    if (auto it = t->members.find(member); it != t->members.end()) return XamlMemberRef(t, &it->second);
    name = t->base_type;
  }
  return nullptr;
}

// Walks the chain in the same way as FindMember, but stops at the first type that names a content
// property. Button names none, nor does ButtonBase, so the answer is Content from ContentControl.
// An empty result means that no type in the chain has one, or that a name was unknown.
String XamlTypeRegistry::FindContentProperty(const String& type, IXamlMetadataProvider* fallback) {
  String name = type;
  for (int guard = 0; guard < 64 && !name.IsEmpty(); ++guard) {
    Ref<XamlType> t = GetXamlType(name);
    if (!t && fallback) t = fallback->GetXamlType(name);
    if (!t) return {};
    // Returns the name only; the caller still has to find the member itself, which may be defined
    // on another type in the chain.
    if (!t->content_property.IsEmpty()) return t->content_property;
    name = t->base_type;
  }
  return {};
}

// Returns an empty string for an unknown short name, which makes both chain searches end at once
// without a result.
String XamlTypeRegistry::FullNameOf(const String& short_name) const {
  auto it = short_names_.find(short_name);
  return it == short_names_.end() ? String() : it->second;
}

// The shared registry of platform types, created and filled on the first call.
XamlTypeRegistry& XamlTypeRegistry::Platform() {
  // The static is initialized once, even if several threads arrive together, and the pointer is
  // returned only after Fill has finished. Fill must not call Platform itself, because that would
  // enter the initialization a second time.
  static XamlTypeRegistry* r = [] {
    // Allocated with new and never deleted, so the registry stays usable while other static
    // objects are being destroyed at exit.
    auto* reg = new XamlTypeRegistry();
    Fill(*reg);
    return reg;
  }();
  return *r;
}

}  // namespace platform::xaml::markup
