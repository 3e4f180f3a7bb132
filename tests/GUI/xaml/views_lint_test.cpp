// Lint of the program's own views: every .xaml under GUI/views parses and
// resolves its types and members, and every registered view descriptor
// matches its markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "GUI/app/app.h"
#include "GUI/xaml/view_lint.h"
#include "platform/core/uri.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/style.h"

namespace GUI {
namespace {

// Walks the program's view folder and lints each .xaml file against its registered descriptor,
// then checks the password rule on small inline snippets. Both tests feed markup text, a
// ViewLintEntry and an optional type provider to LintMarkup, which returns its findings as
// strings. In the walk every finding is a test failure, while the password test counts only
// findings that mention a password.
TEST(ViewsLintTest, EveryViewResolvesAndMatchesItsDescriptor) {
  // The application answers the GUI's own element types.
  platform::xaml::testing::XamlTestDriver driver;
  auto app = platform::make<App>(nullptr);
  std::map<std::string, ViewLintEntry> by_uri;
  // By the normalised address ("ms-appx:///./A" is "ms-appx:///A").
  for (const auto& v : RegisteredViews()) by_uri[platform::Uri(v.uri).AbsoluteUri().ToUtf8()] = v;
  auto* provider = dynamic_cast<platform::xaml::markup::IXamlMetadataProvider*>(platform::xaml::Application::Current().get());
  const std::filesystem::path views = VELKIN_SOURCE_DIR "/GUI/views";
  std::error_code ec;
  if (!std::filesystem::is_directory(views, ec)) return;  // no views yet: nothing to check
  for (auto it = std::filesystem::recursive_directory_iterator(views, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (it->path().extension() != ".xaml") continue;
    std::string uri = "ms-appx:///" + std::filesystem::relative(it->path(), views).generic_string();
    std::ifstream in(it->path(), std::ios::binary);
    std::string markup((std::istreambuf_iterator<char>(in)), {});
    // A file without a registered descriptor is still linted, with no parts or connection ids to
    // match.
    ViewLintEntry entry{platform::String::FromUtf8(uri), {}, {}};
    if (auto f = by_uri.find(uri); f != by_uri.end()) entry = f->second;
    for (const auto& p : LintMarkup(markup, entry, provider)) ADD_FAILURE() << p;
  }
}

TEST(ViewsLintTest, APasswordBindsOnlyToAPasswordBox) {
  const auto lint = [](const std::string& element) {
    const std::string markup =
        R"(<Grid xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
        R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">)" +
        element + "</Grid>";
    return LintMarkup(markup, ViewLintEntry{u"ms-appx:///Tests/Password.xaml", {}, {}}, nullptr);
  };
  // The flag is true when no password finding is expected. PasswordHint passes because the name
  // must match whole, and Tag fails because the target property counts as well as the element.
  const std::pair<const char*, bool> cases[] = {
      {R"(<PasswordBox Password="{Binding Password, ElementName=Page, Mode=TwoWay}"/>)", true},
      {R"(<PasswordBox Password="{Binding Path=Login.Password}"/>)", true},
      {R"(<TextBox Text="{Binding PasswordHint}"/>)", true},
      {R"(<TextBox Text="{Binding Password, Mode=TwoWay}"/>)", false},
      {R"(<TextBlock Text="{Binding Path=Login.Password}"/>)", false},
      {R"(<PasswordBox Tag="{Binding Password}"/>)", false},
      {R"(<TextBox><TextBox.Text><Binding Path="Password"/></TextBox.Text></TextBox>)", false},
  };
  for (const auto& [element, clean] : cases) {
    const auto problems = lint(element);
    bool secret = false;
    // The search is case-sensitive and ignores other findings, so an unrelated complaint cannot
    // decide a case.
    for (const auto& p : problems) secret = secret || p.find("password") != std::string::npos;
    EXPECT_EQ(!secret, clean) << element;
  }
}

}  // namespace
}  // namespace GUI
