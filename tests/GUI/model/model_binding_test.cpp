// The model's classes seen through the headless XAML layer: bindings found
// through the model's type entries follow the accounts' and statuses'
// change notices, and read the profile's derived texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "GUI/model/base_im.h"
#include "GUI/model/contact_info.h"
#include "GUI/model/model_types.h"
#include "GUI/model/status.h"
#include "platform/clock/clock.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/scoped_string_table.h"

namespace {

using namespace GUI;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;

// Binding paths resolved through the model's type entries, as the
// program's type table does.
class ModelResolver : public xaml::data::IMemberResolver {
 public:
  // The registry is filled once here, and later lookups only read it.
  ModelResolver() { RegisterModelTypes(registry_); }
  // Looks the member up by the object's runtime class name and wraps the found getter and setter
  // in a new property. A null object or an unlisted name gives null.
  Ref<xaml::data::ICustomProperty> FindMember(const Ref<platform::Object>& instance, const String& name) override {
    if (!instance) return nullptr;
    auto m = registry_.FindMember(instance->GetRuntimeClassName(), name);
    if (!m) return nullptr;
    return platform::make<xaml::data::CustomProperty>(name, m->getter, m->setter);
  }

 private:
  xaml::markup::XamlTypeRegistry registry_;
};

class ModelBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whether TZ existed is kept apart from its text, so that TearDown can leave an unset variable
    // unset rather than empty. The text is copied before setenv, which may invalidate the pointer
    // getenv returned.
    had_tz_ = std::getenv("TZ") != nullptr;
    if (had_tz_) saved_tz_ = std::getenv("TZ");
    setenv("TZ", "UTC", 1);
    strings_.Write("en-US", {{"tazu_status_online", "Online"}, {"tazu_status_offline", "Offline"}});
    // The resolver is installed outside the fixture's own state, so TearDown has to take it out
    // again or it would stay in place for later tests.
    xaml::data::SetMemberResolver(std::make_shared<ModelResolver>());
  }
  void TearDown() override {
    xaml::data::SetMemberResolver(nullptr);
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

  // The binding is given a path but no source, so it reads from the data context, which the block
  // takes from the panel it is put in.
  static Ref<xaml::controls::TextBlock> Bound(const char16_t* path) {
    auto text = platform::make<xaml::controls::TextBlock>();
    auto binding = platform::make<xaml::data::Binding>();
    binding->Path(String(path));
    text->SetBinding(xaml::controls::TextBlock::TextProperty(), binding);
    return text;
  }

  // A fixed present keeps the expected age from changing as real time passes.
  platform::ScopedTestClock clock_{platform::Clock::UnixSecondsToTicks(1718452800)};  // 2024-06-15 12:00 UTC
  velkin_test::ScopedStringTable strings_;
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(ModelBindingTest, BoundTextsFollowTheAccountAndItsStatus) {
  xaml::testing::XamlTestDriver driver;
  auto account = model_test::VelkinAccount(u"ann@velkin.net");
  auto panel = platform::make<xaml::controls::StackPanel>();
  auto caption = Bound(u"Status.StatusIcon.Text");
  auto nick = Bound(u"SelfInfo.Nick");
  auto age = Bound(u"SelfInfo.Age");
  auto icon = platform::make<xaml::controls::Image>();
  auto icon_binding = platform::make<xaml::data::Binding>();
  icon_binding->Path(String(u"Status.StatusIcon.Icon"));
  icon->SetBinding(xaml::controls::Image::SourceProperty(), icon_binding);
  for (const Ref<xaml::UIElement>& e : {Ref<xaml::UIElement>(caption), Ref<xaml::UIElement>(nick),
                                        Ref<xaml::UIElement>(age), Ref<xaml::UIElement>(icon)}) {
    panel->Children()->Append(e);
  }
  panel->DataContext(account);
  driver.SetContent(panel);
  driver.RunIdle();

  EXPECT_EQ(caption->Text(), u"Offline");
  EXPECT_EQ(nick->Text(), u"ann@velkin.net");
  EXPECT_EQ(age->Text(), u"");
  auto image = platform::as<xaml::media::imaging::BitmapImage>(icon->Source());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->UriSource(), u"ms-appx:///Resources/Statuses/velkin/offline.png");

  // The status's own notice moves the caption; so does a new status.
  account->Status()->Id(6);
  driver.RunIdle();
  EXPECT_EQ(caption->Text(), u"Online");
  // This replaces the status object instead of changing its id, so the binding has to read the
  // path again from Status down and show the new object's text.
  account->Status(account->CreateOwnStatus(1));
  driver.RunIdle();
  EXPECT_EQ(caption->Text(), u"Offline");

  // A new profile (with a birth date) reaches the bound texts.
  auto info = platform::make<CContactInfo>();
  info->Nick(String(u"Ann"));
  // The value is 18:30 UTC on that day, so in a zone 5:30 or more ahead the local date would be 20
  // March; SetUp pins TZ to UTC.
  info->BirthDate(DateTime{platform::Clock::UnixSecondsToTicks(637871400)});  // 1990-03-19
  account->SelfInfo(info);
  driver.RunIdle();
  EXPECT_EQ(nick->Text(), u"Ann");
  // The clock stands at 15 June 2024 and the birthday, 19 March, has already passed that year, so
  // the age is 2024 - 1990 = 34.
  EXPECT_EQ(age->Text(), u"34");
}

}  // namespace
