// The markup loader: package addresses, the dialect (types, members, attached
// and content properties, markup extensions, conversions), templates, string
// resources and the failure results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/box.h"
#include "platform/resources/package_root.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "platform/xaml/style.h"

namespace platform::xaml::markup {
namespace {

using controls::Border;
using controls::Grid;
using controls::StackPanel;
using controls::TextBlock;

// The literals join into one run of attributes: the default namespace for elements and the x:
// prefix for directives such as x:Name and x:Key. It holds no line break.
constexpr const char* kHead =
    R"(xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
    R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml")";

std::string Doc(const std::string& root_name, const std::string& attrs, const std::string& body) {
  return "<" + root_name + " " + kHead + " " + attrs + ">" + body + "</" + root_name + ">";
}

class TempRoot {
 public:
  // Has to run inside a test, because the folder is named after the current one. The package root
  // is a subfolder of dir_, so a test can also place files beside the root, outside the package.
  TempRoot() {
    dir_ = std::filesystem::temp_directory_path() /
           ("velkin_pkg_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "root");
    resources::SetPackageRoot(dir_ / "root");
    ClearMarkupCache();
  }
  ~TempRoot() {
    resources::SetPackageRoot({});
    ClearMarkupCache();
    std::filesystem::remove_all(dir_);
  }
  // The path counts from dir_, so package files need the root/ prefix. The temporary stream closes
  // at the end of the statement, which puts the text on disk before the code under test reads it.
  void Write(const std::string& rel, const std::string& text) {
    auto p = dir_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::filesystem::path dir_;
};

// A ".." with nothing left to remove is dropped: in a/b/../../../../Resources/Y.png the first two
// take away b and a, and the other two have no effect. Query and fragment are cut off, and the
// scheme matches in upper case too. Refused are an address that is only "..", one with
// backslashes, one with another scheme and one that names a host.
TEST(PackageUriTest, DotSegmentsRemovedAsRfc3986) {
  struct Case {
    const char16_t* uri;
    const char* want;  // null: refused
  } cases[] = {
      {u"ms-appx:///Controls/X.xaml", "Controls/X.xaml"},
      {u"ms-appx:///./Controls/X.xaml", "Controls/X.xaml"},
      {u"ms-appx:///../Resources/Y.png", "Resources/Y.png"},
      {u"ms-appx:///a/b/../../../../Resources/Y.png", "Resources/Y.png"},
      {u"ms-appx:///Pages/./sub/../P.xaml?x=1#f", "Pages/P.xaml"},
      {u"MS-APPX:///Assets/z.wav", "Assets/z.wav"},
      {u"ms-appx:///..", nullptr},
      {u"ms-appx:///a\\..\\b", nullptr},
      {u"file:///etc/passwd", nullptr},
      {u"ms-appx://host/x", nullptr},
  };
  for (const auto& c : cases) {
    auto got = resources::PackageRelativePath(c.uri);
    if (c.want) {
      ASSERT_TRUE(got) << String(c.uri).ToUtf8();
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_FALSE(got) << String(c.uri).ToUtf8();
    }
  }
  EXPECT_EQ(resources::RemoveDotSegments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(resources::RemoveDotSegments("mid/content=5/../6"), "mid/6");
}

TEST(PackageUriTest, NothingOutsideTheRootIsRead) {
  TempRoot root;
  root.Write("secret.txt", "secret");
  root.Write("root/Resources/a.txt", "inside");
  // The link's own path lies within the root and has no dot segments, so only a check of where it
  // leads can refuse it. The exception differs from the one for a missing file.
  std::filesystem::create_symlink(root.dir_ / "secret.txt", root.dir_ / "root" / "link.txt");
  EXPECT_EQ(resources::ReadPackageFile(u"ms-appx:///../Resources/a.txt"), "inside");
  EXPECT_THROW(resources::ReadPackageFile(u"ms-appx:///../secret.txt"), Exception);  // "/secret.txt" under root: missing
  EXPECT_THROW(resources::ReadPackageFile(u"ms-appx:///link.txt"), InvalidArgumentException);
  EXPECT_THROW(resources::ReadPackageFile(u"ms-appx:///Resources/none.txt"), FailureException);
}

TEST(MarkupLoaderTest, BuildsTreeWithAttributesAttachedAndContentProperties) {
  auto root = LoadXaml(Doc("Grid", R"(x:Name="Root" Width="120.5" Margin="1,2,3,4")",
                           R"(<Grid.RowDefinitions><RowDefinition Height="Auto"/><RowDefinition Height="2*"/></Grid.RowDefinitions>
                              <Grid.ColumnDefinitions><ColumnDefinition Width="40"/></Grid.ColumnDefinitions>
                              <TextBlock x:Name="Caption" Grid.Row="1" Visibility="Collapsed">Hello</TextBlock>
                              <Border Background="#80102030" BorderThickness="2"><StackPanel Orientation="Horizontal"/></Border>)"),
                       u"test.xaml");
  auto grid = as<Grid>(root);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->Name(), u"Root");
  EXPECT_EQ(grid->Width(), 120.5);
  EXPECT_EQ(grid->Margin().Right, 3);
  ASSERT_EQ(grid->RowDefinitions()->Size(), 2u);
  EXPECT_TRUE(grid->RowDefinitions()->GetAt(0)->Height().IsAuto());
  EXPECT_EQ(grid->RowDefinitions()->GetAt(1)->Height(), GridLength::Star(2));
  EXPECT_EQ(grid->ColumnDefinitions()->GetAt(0)->Width(), GridLength::Pixel(40));
  // Property elements such as Grid.RowDefinitions fill their property and do not count as
  // children, which leaves the text block and the border.
  ASSERT_EQ(grid->Children()->Size(), 2u);
  auto text = as<TextBlock>(grid->FindName(u"Caption"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Text(), u"Hello");
  EXPECT_EQ(Grid::GetRow(text.get()), 1);
  EXPECT_EQ(text->Visibility(), Visibility::Collapsed);
  auto border = as<Border>(grid->Children()->GetAt(1));
  ASSERT_TRUE(border);
  auto brush = as<media::SolidColorBrush>(border->Background());
  ASSERT_TRUE(brush);
  // Eight digits are read as alpha, red, green and blue, so the leading 80 is the alpha.
  EXPECT_EQ(brush->Color(), Color::FromArgb(0x80, 0x10, 0x20, 0x30));
  EXPECT_EQ(border->BorderThickness(), Thickness(2));
  EXPECT_TRUE(as<StackPanel>(border->Child()));
}

TEST(MarkupLoaderTest, AttachedPropertyOfTheProgramsOwnType) {
  // Registered before the load, because the markup reaches the property only through its owner's
  // name, Test.Marker, which is using:Test plus Marker; no C++ class of that name is involved.
  // Being static, the registration runs once even if the test is repeated in one process.
  static const auto flag = DependencyProperty::RegisterAttached(
      u"IsMarked", {u"Boolean", interop::TypeKind::Primitive}, {u"Test.Marker", interop::TypeKind::Custom},
      PropertyMetadata::Create(nullptr));
  auto root = as<Grid>(LoadXaml(
      "<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" xmlns:t=\"using:Test\">"
      "<Border t:Marker.IsMarked=\"True\"/></Grid>",
      u"attached.xaml"));
  ASSERT_TRUE(root);
  auto border = as<Border>(root->Children()->GetAt(0));
  EXPECT_EQ(try_unbox<bool>(border->GetValue(flag)), true);
  // Only an attached property of that very owner is taken.
  for (const char* attribute : {"t:Marker.Width=\"3\"", "t:Other.IsMarked=\"True\"", "t:IsMarked=\"True\""}) {
    // Each attribute is wrong in one respect: the right owner with a property it did not register,
    // another owner, and no owner at all.
    const std::string markup =
        "<Grid xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\" xmlns:t=\"using:Test\">"
        "<Border " + std::string(attribute) + "/></Grid>";
    EXPECT_THROW(LoadXaml(markup, u"attached.xaml"), XamlParseException) << attribute;
  }
}

TEST(MarkupLoaderTest, CollectionContentOfItemsAndRichText) {
  auto root = as<StackPanel>(LoadXaml(
      Doc("StackPanel", "",
          R"(<ListView x:Name="L"><TextBlock/><TextBlock/></ListView>
             <RichTextBlock x:Name="R"><Paragraph><Run Text="a"/><Run>b</Run></Paragraph></RichTextBlock>
             <ScrollViewer><ProgressBar/></ScrollViewer>)"),
      u"items.xaml"));
  ASSERT_TRUE(root);
  EXPECT_EQ(as<controls::ListView>(root->FindName(u"L"))->Items()->Size(), 2u);
  auto rich = as<controls::RichTextBlock>(root->FindName(u"R"));
  ASSERT_EQ(rich->Blocks()->Size(), 1u);
  auto para = as<documents::Paragraph>(rich->Blocks()->GetAt(0));
  ASSERT_EQ(para->Inlines()->Size(), 2u);
  EXPECT_EQ(as<documents::Run>(para->Inlines()->GetAt(1))->Text(), u"b");
}

TEST(MarkupLoaderTest, ConvertsTextByPropertyType) {
  EXPECT_EQ(unbox<bool>(ConvertText(u"Boolean", u"True")), true);
  EXPECT_EQ(unbox<std::int32_t>(ConvertText(u"Int32", u"-7")), -7);
  EXPECT_EQ(unbox<Color>(ConvertText(u"Windows.UI.Color", u"White")), Colors::White());
  EXPECT_EQ(unbox<Color>(ConvertText(u"Windows.UI.Color", u"#123456")), Color::FromArgb(0xFF, 0x12, 0x34, 0x56));
  // Two numbers mean left and right, then top and bottom. A space separates them as well as the
  // comma used elsewhere.
  EXPECT_EQ(unbox<Thickness>(ConvertText(u"Windows.UI.Xaml.Thickness", u"1 2")), Thickness(1, 2, 1, 2));
  EXPECT_EQ(unbox<CornerRadius>(ConvertText(u"Windows.UI.Xaml.CornerRadius", u"3")), (CornerRadius{3, 3, 3, 3}));
  EXPECT_EQ(unbox<GridLength>(ConvertText(u"Windows.UI.Xaml.GridLength", u"*")), GridLength::Star(1));
  // Conversion is strict: a fraction is no Int32, "yes" is no Boolean, three numbers are no
  // thickness, and an unknown type name is an error, not a reason to keep the plain text. Naming
  // std::pair in the first entry lets the compiler deduce the type of the braces after it.
  for (auto [type, text] : {std::pair{u"Double", u"abc"}, {u"Int32", u"1.5"}, {u"Boolean", u"yes"},
                            {u"Windows.UI.Color", u"#12345"}, {u"Windows.UI.Xaml.Visibility", u"Hidden"},
                            {u"Windows.UI.Xaml.Thickness", u"1,2,3"}, {u"GUI.Unknown", u"x"}}) {
    EXPECT_THROW(ConvertText(type, text), XamlParseException) << String(type).ToUtf8();
  }
}

TEST(MarkupLoaderTest, StaticResourceFromElementAncestorsAndApplication) {
  // The application has to exist before the load: none of the ancestors of B holds AppBrush, so
  // that lookup falls through to the application's resources.
  auto app = make<Application>();
  app->Resources()->Insert(u"AppBrush", make<media::SolidColorBrush>(Colors::Red()));
  auto root = LoadXaml(
      Doc("Grid", "",
          R"(<Grid.Resources><SolidColorBrush x:Key="Outer" Color="Black"/></Grid.Resources>
             <Border x:Name="A" Background="{StaticResource Outer}">
               <Border.Resources><SolidColorBrush x:Key="Inner" Color="White"/></Border.Resources>
               <Border x:Name="B" Background="{StaticResource Inner}" BorderBrush="{StaticResource AppBrush}"/>
             </Border>
             <Border x:Name="C" Background="{x:Null}"/>)"),
      u"res.xaml");
  auto grid = as<Grid>(root);
  auto a = as<Border>(grid->FindName(u"A"));
  auto b = as<Border>(grid->FindName(u"B"));
  EXPECT_EQ(as<media::SolidColorBrush>(a->Background())->Color(), Colors::Black());
  EXPECT_EQ(as<media::SolidColorBrush>(b->Background())->Color(), Colors::White());
  EXPECT_EQ(as<media::SolidColorBrush>(b->BorderBrush())->Color(), Colors::Red());
  EXPECT_FALSE(as<Border>(grid->FindName(u"C"))->Background());
  try {
    LoadXaml(Doc("Grid", "", "\n<Border Background=\"{StaticResource Missing}\"/>"), u"ms-appx:///Pages/M.xaml");
    FAIL() << "missing key loaded";
  } catch (const XamlParseException& e) {
    EXPECT_NE(e.Message().find("ms-appx:///Pages/M.xaml:2"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("Missing"), std::string::npos);
    EXPECT_EQ(e.HResult(), E_XAML_PARSE_FAILED);
  }
}

TEST(MarkupLoaderTest, BindingIsLiveAfterLoad) {
  auto root = LoadXaml(Doc("StackPanel", "",
                           R"(<TextBlock x:Name="Src" Text="first"/>
                              <TextBlock x:Name="Dst" Text="{Binding Text, ElementName=Src, Mode=OneWay}"/>
                              <TextBlock x:Name="Ctx" Text="{Binding}"/>)"),
                       u"bind.xaml");
  auto panel = as<StackPanel>(root);
  auto src = as<TextBlock>(panel->FindName(u"Src"));
  auto dst = as<TextBlock>(panel->FindName(u"Dst"));
  auto ctx = as<TextBlock>(panel->FindName(u"Ctx"));
  EXPECT_EQ(dst->Text(), u"first");
  src->Text(u"second");
  EXPECT_EQ(dst->Text(), u"second");
  // A binding without a path takes the data context itself, here a boxed string that is set only
  // after the load.
  ctx->DataContext(box(String(u"data")));
  EXPECT_EQ(ctx->Text(), u"data");
}

TEST(MarkupLoaderTest, TemplateInstancesHaveOwnNamescopes) {
  auto root = LoadXaml(Doc("Grid", "",
                           R"(<Grid.Resources><DataTemplate x:Key="Row"><Border x:Name="Cell"><TextBlock x:Name="T" Text="row"/></Border></DataTemplate></Grid.Resources>)"),
                       u"tmpl.xaml");
  // What the dictionary holds is the template, not its content; each LoadContent call builds a new
  // tree from it.
  auto tmpl = as<DataTemplate>(as<Grid>(root)->Resources()->Lookup(u"Row"));
  ASSERT_TRUE(tmpl);
  auto first = as<Border>(tmpl->LoadContent());
  auto second = as<Border>(tmpl->LoadContent());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(as<TextBlock>(first->FindName(u"T"))->Text(), u"row");
  // The name T occurs in both instances, and each search stays within its own. Cell cannot be
  // found from the grid, because names inside a template belong to the instance.
  EXPECT_NE(first->FindName(u"T").get(), second->FindName(u"T").get());
  EXPECT_FALSE(as<Grid>(root)->FindName(u"Cell"));
}

TEST(MarkupLoaderTest, StylesWithSetters) {
  auto root = LoadXaml(Doc("Grid", "",
                           R"(<Grid.Resources><Style x:Key="S" TargetType="TextBlock"><Setter Property="Width" Value="33"/>
                              <Setter Property="Visibility"><Setter.Value>Collapsed</Setter.Value></Setter></Style></Grid.Resources>)"),
                       u"style.xaml");
  auto style = as<Style>(as<Grid>(root)->Resources()->Lookup(u"S"));
  ASSERT_TRUE(style);
  EXPECT_EQ(style->TargetType().Name, u"TextBlock");
  ASSERT_GE(style->Setters()->Size(), 1u);
  EXPECT_EQ(style->Setters()->GetAt(0)->Property(), FrameworkElement::WidthProperty());
  // The markup gives the value as text; it is converted by the type of the setter's property, so a
  // double comes out.
  EXPECT_EQ(unbox<double>(style->Setters()->GetAt(0)->Value()), 33);
}

TEST(MarkupLoaderTest, FailuresNameFileLineAndCause) {
  struct Case {
    std::string markup;
    const char* needle;
  } cases[] = {
      {Doc("Grid", "", "\n<Unknown/>"), "unknown type Unknown"},
      {Doc("Grid", "Bogus=\"1\"", ""), "unknown member Bogus"},
      {Doc("Grid", "Width=\"wide\"", ""), "not a number"},
      {Doc("Grid", "", "<TextBlock Text=\"{Binding Mode=Sideways}\"/>"), "binding mode"},
      {Doc("Grid", "", "<TextBlock Text=\"{Frob}\"/>"), "markup extension"},
      {Doc("Grid", "", "<TextBlock Text=\"{Binding\"/>"), "unterminated"},
      {Doc("Border", "", "<Grid/><Grid/>"), "one content element"},
      {Doc("TextBlock", "", "<Grid/>"), "no element content"}, {Doc("Image", "", "<Grid/>"), "takes no content"},
      {"<Grid><a></Grid>", "malformed"},
      {"<Grid xmlns=\"urn:other\"/>", "unknown namespace"},
      {Doc("Grid", "", "<Grid x:Frob=\"1\"/>"), "unsupported directive"},
  };
  for (const auto& c : cases) {
    try {
      LoadXaml(c.markup, u"f.xaml");
      // ADD_FAILURE records the miss and goes on, so one case that loads does not hide the cases
      // after it.
      ADD_FAILURE() << "loaded: " << c.markup;
    } catch (const XamlParseException& e) {
      EXPECT_NE(e.Message().find(c.needle), std::string::npos) << e.Message();
      // With position 0, rfind can match only at the start, so this checks that the message begins
      // with the source name.
      EXPECT_EQ(e.Message().rfind("f.xaml", 0), 0u) << e.Message();
    }
  }
}

TEST(MarkupLoaderTest, DepthIsBounded) {
  std::string deep;
  // Ten levels more than the limit, the root not counted. As many tags are closed as opened, so
  // the markup is well formed and its depth is the only thing left to fail on.
  for (int i = 0; i < kMaxDepth + 10; ++i) deep += "<Border>";
  for (int i = 0; i < kMaxDepth + 10; ++i) deep += "</Border>";
  EXPECT_THROW(LoadXaml(Doc("Grid", "", deep), u"deep.xaml"), XamlParseException);
}

// A provider that keeps nothing: every answer is a fresh entry, gone once
// its caller lets it go (as a provider holding its entries weakly does).
class ForgetfulProvider : public IXamlMetadataProvider {
 public:
  // Names other than the one known give null. The returned reference is the only one to the new
  // entry, so the entry dies with it unless the caller keeps it.
  Ref<XamlType> GetXamlType(const String& full_name) override {
    if (full_name != u"Test.Forgotten") return nullptr;
    auto t = make<XamlType>();
    t->full_name = full_name;
    XamlMember m;
    m.name = u"Label";
    m.type = u"String";
    m.getter = [](const Ref<Object>&) { return box(String(u"kept")); };
    t->Member(std::move(m));
    return t;
  }
};

TEST(MarkupLoaderTest, AMemberFoundThroughAProviderOutlivesTheProvidersAnswer) {
  ForgetfulProvider provider;
  XamlTypeRegistry registry;
  // The type is not registered here, so the answer has to come from the provider. The member lives
  // inside the provider's entry, and the reference returned must keep that entry alive.
  XamlMemberRef member = registry.FindMember(u"Test.Forgotten", u"Label", &provider);
  ASSERT_TRUE(member);
  // The entry the provider made is held by the member alone now.
  EXPECT_EQ(member->name, u"Label");
  EXPECT_EQ(unbox<String>(member->getter(nullptr)), u"kept");
  EXPECT_FALSE(registry.FindMember(u"Test.Forgotten", u"Other", &provider));
  EXPECT_TRUE(registry.FindMember(u"Test.Unknown", u"Label", &provider) == nullptr);
}

TEST(StringResourcesTest, LanguageThenDefaultFallback) {
  TempRoot root;
  root.Write("root/Resources/en-US/Resources.resw",
             R"(<root><data name="hello"><value>Hello</value></data><data name="only_en"><value>English</value></data>
                <data name="Title.Text"><value>Title</value></data><data name="Title.Width"><value>50</value></data></root>)");
  root.Write("root/Resources/ru/Resources.resw",
             R"(<root><data name="hello"><value>Привет</value></data><data name="Title.Text"><value>Заголовок</value></data></root>)");
  // ru-RU is served by the folder named ru, and a key missing there is taken from en-US.
  resources::ResourceLoader ru(u"ru-RU");
  EXPECT_EQ(ru.GetString(u"hello"), u"Привет");
  EXPECT_EQ(ru.GetString(u"only_en"), u"English");
  // The slash in the key stands for the dot in the name used in the file, Title.Text.
  EXPECT_EQ(ru.GetString(u"Title/Text"), u"Заголовок");
  EXPECT_EQ(ru.GetString(u"missing"), u"");
  auto uid = ru.GetUidStrings(u"Title");
  // The strings are merged per property: Text comes from ru, while Width, which only en-US has,
  // comes from the fallback.
  ASSERT_EQ(uid.size(), 2u);
  EXPECT_EQ(uid[0].second, u"Заголовок");
  EXPECT_EQ(uid[1].second, u"50");
  resources::ResourceLoader en(u"en-US");
  EXPECT_EQ(en.GetString(u"hello"), u"Hello");
  EXPECT_TRUE(resources::ParseResw("<root><data name=").empty());
}

TEST(StringResourcesTest, ACopiedLoaderOutlivesItsSourceAndFollowsTheEnvironment) {
  TempRoot root;
  root.Write("root/Resources/en-US/Resources.resw", R"(<root><data name="hello"><value>Hello</value></data></root>)");
  root.Write("root/Resources/de/Resources.resw", R"(<root><data name="hello"><value>Hallo</value></data></root>)");
  // The locale variables as they were, put back at the end.
  struct SavedLocale {
    const char* names[4] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::optional<std::string> values[4];
    SavedLocale() {
      for (int i = 0; i < 4; ++i) {
        // The value is copied because the pointer from getenv may not survive the unsetenv below.
        // An unset variable leaves its slot empty, so the destructor can tell it from one that was
        // set to an empty string.
        if (const char* v = std::getenv(names[i])) values[i] = v;
        unsetenv(names[i]);
      }
    }
    ~SavedLocale() {
      for (int i = 0; i < 4; ++i) {
        if (values[i]) {
          setenv(names[i], values[i]->c_str(), 1);
        } else {
          unsetenv(names[i]);
        }
      }
    }
  } saved;
  // The other three variables are cleared by now, so LANG alone decides; de_DE.UTF-8 leads to the
  // folder de.
  setenv("LANG", "de_DE.UTF-8", 1);
  resources::ResourceLoader copy;
  {
    resources::ResourceLoader source;
    EXPECT_EQ(source.GetString(u"hello"), u"Hallo");  // builds the source's chain
    // The copy is taken after the source has built its chain, and the source dies at the end of
    // this block. A chain that still pointed into the source would be left dangling.
    copy = source;
  }
  EXPECT_EQ(copy.GetString(u"hello"), u"Hallo");  // its own chain, not the gone source's
  // No new loader is made: the same object has to notice the changed environment at its next
  // lookup.
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(copy.GetString(u"hello"), u"Hello");  // the chain follows the language
}

TEST(StringResourcesTest, UidSetsPropertiesOnLoad) {
  TempRoot root;
  root.Write("root/Resources/de/Resources.resw",
             R"(<root><data name="Caption.Text"><value>Hallo</value></data></root>)");
  root.Write("root/Resources/en-US/Resources.resw",
             R"(<root><data name="Caption.Text"><value>Hello</value></data><data name="Caption.Width"><value>12</value></data></root>)");
  // LoadXaml takes no loader argument, so the test assigns through this reference to change the
  // shared one it reads. The language is saved first and put back at the end for the tests that
  // follow.
  auto& loader = resources::ResourceLoader::Default();
  auto saved = loader.Language();
  for (auto [lang, want] : {std::pair{u"de", u"Hallo"}, {u"en-US", u"Hello"}}) {
    resources::ResourceLoader fresh{String(lang)};
    loader = fresh;
    // The string found for the Uid wins over the attribute, so Text must not come out as "markup".
    auto text = as<TextBlock>(LoadXaml(Doc("TextBlock", "x:Uid=\"Caption\" Text=\"markup\"", ""), u"uid.xaml"));
    EXPECT_EQ(text->Text(), want);
    // The German file has no Caption.Width, so in that round the 12 comes from en-US by fallback.
    // The string is converted to the number the property needs.
    EXPECT_EQ(text->Width(), 12);
  }
  loader = resources::ResourceLoader(saved);
}

}  // namespace
}  // namespace platform::xaml::markup
