// The application object's hooks for the XAML machinery: the type queries
// and their lazily created provider, which answers from the program's type
// table alone; the namespace definitions; Connect; the entry point through
// Application::Start; and the table's types reaching the markup loader.
#include <gtest/gtest.h>

#include "GUI/Controls/templated_list_view.h"
#include "GUI/main/gui_types.h"
#include "GUI/xaml/xaml_type_info.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/markup/xaml_loader.h"
#include "tests/GUI/xaml/xaml_test_types.h"

namespace GUI {
namespace {

using namespace xaml_test;

class HookApp : public x::Application, public XamlApplicationHooks {
 public:
  HookApp() { ++created; }
  static inline int created = 0;
};

TEST(AppHooksTest, FirstTypeQueryCreatesTheProviderThatLaterQueriesReuse) {
  RegisterProgramTypes();
  auto app = make<HookApp>();
  EXPECT_FALSE(app->TypeInfoProvider());
  EXPECT_FALSE(app->GetXamlType(String(u"GUI.NoSuchType")));
  auto provider = app->TypeInfoProvider();
  ASSERT_TRUE(provider);  // created and kept even though the name was unknown
  auto by_type_name = app->GetXamlType(x::TypeName{u"GUI.LoginPage", x::interop::TypeKind::Custom});
  ASSERT_TRUE(by_type_name);
  EXPECT_EQ(by_type_name->base_type, u"Windows.UI.Xaml.Controls.Page");
  EXPECT_EQ(app->TypeInfoProvider().get(), provider.get());
  // The same entry while it is held, from either query.
  EXPECT_EQ(app->GetXamlType(String(u"GUI.LoginPage")), by_type_name);
  // Only the table answers: a platform type it does not list is unknown
  // (the loader finds those in the layer's own registry).
  EXPECT_FALSE(app->GetXamlType(String(u"Windows.UI.Xaml.Controls.Grid")));
  EXPECT_TRUE(app->GetXamlType(String(u"Windows.UI.Xaml.Controls.Page")));
}

TEST(AppHooksTest, NamespaceDefinitionsAreEmptyAndConnectOnlySetsTheFlag) {
  auto app = make<HookApp>();
  EXPECT_TRUE(app->GetXmlnsDefinitions().empty());
  EXPECT_FALSE(app->IsLoadedComponent());
  for (std::int32_t id : {0, -1, 7}) app->Connect(id, id == 7 ? Ref<Object>(make<c::Grid>()) : nullptr);
  EXPECT_TRUE(app->IsLoadedComponent());
  EXPECT_FALSE(app->TypeInfoProvider());
}

TEST(AppHooksTest, StartCreatesOneApplicationThatThePlatformKeeps) {
  RegisterProgramTypes();
  HookApp::created = 0;
  EXPECT_EQ(StartApplication<HookApp>(), 0);
  EXPECT_EQ(HookApp::created, 1);
  auto running = x::Application::Running();
  ASSERT_TRUE(running);
  EXPECT_EQ(x::Application::Current().get(), running.get());
  EXPECT_THROW(StartApplication<HookApp>(), platform::COMException);
  EXPECT_EQ(HookApp::created, 1);
  // A type of the table loads from markup through the running app.
  auto root = platform::as<c::StackPanel>(x::markup::LoadXaml(
      R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
      R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" xmlns:local="using:GUI">)"
      R"(<local:TemplatedListView x:Name="B" AnimationMaxHeight="3"/></StackPanel>)",
      u"hooks.xaml"));
  ASSERT_TRUE(root);
  auto list = platform::as<TemplatedListView>(root->FindName(u"B"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->AnimationMaxHeight(), 3);
  root = nullptr;
  list = nullptr;
  running = nullptr;
  x::Application::StopRunning();
  EXPECT_FALSE(x::Application::Running());
  EXPECT_FALSE(x::Application::Current());
}

}  // namespace
}  // namespace GUI
