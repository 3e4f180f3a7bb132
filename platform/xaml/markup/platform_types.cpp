// The layer's own types for the markup loader: activators, content
// properties and the members that are not dependency properties.
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/markup/xaml_metadata.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/frame.h"
#include "platform/xaml/style.h"

namespace platform::xaml::markup {
namespace {

using namespace controls;

template <class T>
std::function<Ref<Object>()> New() {
  return [] { return Ref<Object>(make<T>()); };
}

void AddChildren(const Ref<Object>& panel, const Ref<Object>& item, const String&) {
  auto el = as<UIElement>(item);
  if (!el) throw InvalidCastException("a panel holds elements only");
  safe_cast<Panel>(panel)->Children()->Append(el);
}

void AddResource(const Ref<Object>& dict, const Ref<Object>& item, const String& key) {
  auto d = safe_cast<ResourceDictionary>(dict);
  if (auto merged = as<ResourceDictionary>(item); merged && key.IsEmpty()) {
    d->MergedDictionaries()->Append(merged);
    return;
  }
  String k = key;
  if (k.IsEmpty()) {
    // An implicit style is kept under its target type's name.
    if (auto style = as<Style>(item)) k = style->TargetType().Name;
  }
  if (k.IsEmpty()) throw InvalidArgumentException("a resource needs x:Key");
  d->Insert(k, item);
}

void Fill(XamlTypeRegistry& r) {
  const String kDO = u"Windows.UI.Xaml.DependencyObject";
  r.Add(kDO, {});
  r.Add(u"Windows.UI.Xaml.UIElement", kDO);
  r.Add(u"Windows.UI.Xaml.FrameworkElement", u"Windows.UI.Xaml.UIElement")
      .Member({u"Resources", u"Windows.UI.Xaml.ResourceDictionary",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<FrameworkElement>(o)->Resources(); },
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 safe_cast<FrameworkElement>(o)->Resources(safe_cast<ResourceDictionary>(v));
               },
               [](const Ref<Object>& o, const Ref<Object>& item, const String& key) {
                 AddResource(safe_cast<FrameworkElement>(o)->Resources(), item, key);
               }});
  r.Add(u"Windows.UI.Xaml.Controls.Panel", u"Windows.UI.Xaml.FrameworkElement", {}, u"Children")
      .Member({u"Children", u"Windows.UI.Xaml.Controls.UIElementCollection", nullptr, nullptr, AddChildren});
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
  r.Add(u"Windows.UI.Xaml.Controls.Border", u"Windows.UI.Xaml.FrameworkElement", New<Border>(), u"Child")
      .Member({u"Child", u"Windows.UI.Xaml.UIElement",
               [](const Ref<Object>& o) -> Ref<Object> { return safe_cast<Border>(o)->Child(); },
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Border>(o)->Child(safe_cast<UIElement>(v)); }});
  r.Add(u"Windows.UI.Xaml.Controls.TextBlock", u"Windows.UI.Xaml.FrameworkElement", New<TextBlock>(), u"Text");
  r.Add(u"Windows.UI.Xaml.Controls.Image", u"Windows.UI.Xaml.FrameworkElement", New<Image>());
  r.Add(u"Windows.UI.Xaml.Controls.Control", u"Windows.UI.Xaml.FrameworkElement");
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
                 safe_cast<RichTextBlock>(o)->Blocks()->Append(safe_cast<documents::Block>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Documents.Paragraph", kDO, New<documents::Paragraph>(), u"Inlines")
      .Member({u"Inlines", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 safe_cast<documents::Paragraph>(o)->Inlines()->Append(safe_cast<documents::Inline>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Documents.Run", kDO, New<documents::Run>(), u"Text");
  r.Add(u"Windows.UI.Xaml.Media.Transform", kDO);
  r.Add(u"Windows.UI.Xaml.Media.TranslateTransform", u"Windows.UI.Xaml.Media.Transform",
        New<media::TranslateTransform>());
  r.Add(u"Windows.UI.Xaml.Media.ScaleTransform", u"Windows.UI.Xaml.Media.Transform", New<media::ScaleTransform>());
  r.Add(u"Windows.UI.Xaml.Media.RotateTransform", u"Windows.UI.Xaml.Media.Transform", New<media::RotateTransform>());
  r.Add(u"Windows.UI.Xaml.Media.Brush", kDO);
  r.Add(u"Windows.UI.Xaml.Media.SolidColorBrush", u"Windows.UI.Xaml.Media.Brush", New<media::SolidColorBrush>());
  r.Add(u"Windows.UI.Xaml.Media.Imaging.BitmapImage", kDO, New<media::imaging::BitmapImage>());
  r.Add(u"Windows.UI.Xaml.ResourceDictionary", kDO, New<ResourceDictionary>(), u"Items")
      .Member({u"Items", u"Object", nullptr, nullptr, AddResource})
      .Member({u"MergedDictionaries", u"Object", nullptr, nullptr,
               [](const Ref<Object>& d, const Ref<Object>& item, const String&) {
                 safe_cast<ResourceDictionary>(d)->MergedDictionaries()->Append(safe_cast<ResourceDictionary>(item));
               }});
  r.Add(u"Windows.UI.Xaml.Style", kDO, New<Style>(), u"Setters")
      .Member({u"TargetType", u"Windows.UI.Xaml.Interop.TypeName", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 safe_cast<Style>(o)->TargetType(TypeName{v ? v->ToString() : String()});
               }})
      .Member({u"BasedOn", u"Windows.UI.Xaml.Style", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Style>(o)->BasedOn(as<Style>(v)); }})
      .Member({u"Setters", u"Object", nullptr, nullptr,
               [](const Ref<Object>& o, const Ref<Object>& item, const String&) {
                 safe_cast<Style>(o)->Setters()->Append(safe_cast<Setter>(item));
               }});
  // Setter.Property is resolved by the loader against the style's target.
  r.Add(u"Windows.UI.Xaml.Setter", kDO, New<Setter>(), u"Value")
      .Member({u"Value", u"Object", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) { safe_cast<Setter>(o)->Value(v); }});
  r.Add(u"Windows.UI.Xaml.FrameworkTemplate", kDO);
  r.Add(u"Windows.UI.Xaml.DataTemplate", u"Windows.UI.Xaml.FrameworkTemplate", New<DataTemplate>());
  r.Add(u"Windows.UI.Xaml.Controls.ControlTemplate", u"Windows.UI.Xaml.FrameworkTemplate", New<ControlTemplate>())
      .Member({u"TargetType", u"Windows.UI.Xaml.Interop.TypeName", nullptr,
               [](const Ref<Object>& o, const Ref<Object>& v) {
                 safe_cast<ControlTemplate>(o)->TargetType(TypeName{v ? v->ToString() : String()});
               }});
  r.Add(u"Windows.UI.Xaml.Controls.ItemsPanelTemplate", u"Windows.UI.Xaml.FrameworkTemplate",
        New<ItemsPanelTemplate>());
}

}  // namespace

XamlType& XamlTypeRegistry::Add(String full_name, String base_type, std::function<Ref<Object>()> activator,
                                String content_property) {
  auto t = make<XamlType>();
  t->full_name = full_name;
  t->base_type = std::move(base_type);
  t->activator = std::move(activator);
  t->content_property = std::move(content_property);
  auto v = full_name.View();
  auto dot = v.rfind(u'.');
  short_names_[String(dot == std::u16string_view::npos ? v : v.substr(dot + 1))] = full_name;
  types_[full_name] = t;
  return *t;
}

Ref<XamlType> XamlTypeRegistry::GetXamlType(const String& full_name) {
  auto it = types_.find(full_name);
  return it == types_.end() ? nullptr : it->second;
}

const XamlMember* XamlTypeRegistry::FindMember(const String& type, const String& member,
                                               IXamlMetadataProvider* fallback) {
  String name = type;
  for (int guard = 0; guard < 64 && !name.IsEmpty(); ++guard) {
    Ref<XamlType> t = GetXamlType(name);
    if (!t && fallback) t = fallback->GetXamlType(name);
    if (!t) return nullptr;
    if (auto it = t->members.find(member); it != t->members.end()) return &it->second;
    name = t->base_type;
  }
  return nullptr;
}

String XamlTypeRegistry::FindContentProperty(const String& type, IXamlMetadataProvider* fallback) {
  String name = type;
  for (int guard = 0; guard < 64 && !name.IsEmpty(); ++guard) {
    Ref<XamlType> t = GetXamlType(name);
    if (!t && fallback) t = fallback->GetXamlType(name);
    if (!t) return {};
    if (!t->content_property.IsEmpty()) return t->content_property;
    name = t->base_type;
  }
  return {};
}

String XamlTypeRegistry::FullNameOf(const String& short_name) const {
  auto it = short_names_.find(short_name);
  return it == short_names_.end() ? String() : it->second;
}

XamlTypeRegistry& XamlTypeRegistry::Platform() {
  static XamlTypeRegistry* r = [] {
    auto* reg = new XamlTypeRegistry();
    Fill(*reg);
    return reg;
  }();
  return *r;
}

}  // namespace platform::xaml::markup
