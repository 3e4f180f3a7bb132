// The view base: markup loaded once, named parts bound in order, connection
// ids wired to weak handlers (also inside templates, each time they are
// built), the failure rules, and app types through the metadata provider.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "GUI/xaml/xaml_view.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"
#include "tests/GUI/xaml/xaml_test_types.h"

namespace GUI {
namespace {

using namespace xaml_test;

// Loads fixture views from a test package and checks how XamlView binds named parts, wires
// connection ids and reports failures. TestApp resolves the one custom element type, TestView
// loads itself on construction, and FailView waits for an explicit call so that a test can catch
// the exception. Connect calls and handler calls from TestView land in the global g_record, which
// the tests compare with the live elements. The fixture sets the package root, clears cached
// markup and empties the record before each test, so that no result depends on an earlier one.
class TestBadge : public c::Border {
 public:
  std::int32_t score = 0;
  String GetRuntimeClassName() const override { return u"GUI.TestBadge"; }
};

// The application with the test types (what the GUI classes register).
class TestApp : public x::Application, public x::markup::IXamlMetadataProvider {
 public:
  TestApp() {
    AddInt32Border(types_, u"GUI.TestBadge", u"Score", &TestBadge::score);
  }
  Ref<x::markup::XamlType> GetXamlType(const String& name) override { return types_.GetXamlType(name); }

 private:
  x::markup::XamlTypeRegistry types_;
};

struct Record {
  // The pointers are for identity only. They hold no reference and may outlive their elements, so
  // compare them but never dereference them.
  std::vector<std::pair<std::int32_t, Object*>> connects;
  std::vector<Object*> clicks;
};
Record g_record;

class TestView : public XamlView<TestView, c::UserControl> {
 public:
  // Loading from the constructor body works because the Ref members are already constructed and
  // virtual calls reach this class's Connect. An override in a further derived class would not be
  // reached at this point.
  TestView() { InitializeComponent(); }
  String GetRuntimeClassName() const override { return u"GUI.TestView"; }
  static const XamlViewDescriptor<TestView>& Descriptor() {
    static const auto d = [] {
      XamlViewDescriptor<TestView> d;
      d.uri = u"ms-appx:///Controls/TestView.xaml";
      // The order of the Bind calls matters to the lint test, which removes parts by position:
      // mpMissing is at index 2 and mpBadge is last. Id 3 uses Loaded because its element is a
      // Border, which has no Click; its handler would also add to clicks if Loaded were raised.
      d.Bind(u"mpTitle", &TestView::mpTitle)
          .Bind(u"mpButton", &TestView::mpButton)
          .Bind(u"mpMissing", &TestView::mpMissing)
          .Bind(u"mpBadge", &TestView::mpBadge)
          .Wire(1, &c::ButtonBase::Click, &TestView::OnClick)
          .Wire(2, &c::ButtonBase::Click, &TestView::OnClick)
          .Wire(3, &x::FrameworkElement::Loaded, &TestView::OnClick)
          .Wire(4, &c::ButtonBase::Click, &TestView::OnClick);
      return d;
    }();
    return d;
  }
  void Connect(std::int32_t id, const Ref<Object>& target) override {
    // Recorded before the base does the wiring, so ids without a wiring entry appear here too.
    g_record.connects.emplace_back(id, target.get());
    XamlView::Connect(id, target);
  }
  void OnClick(Ref<Object> sender, Ref<x::RoutedEventArgs>) { g_record.clicks.push_back(sender.get()); }

  Ref<c::TextBlock> mpTitle;
  Ref<c::Button> mpButton;
  Ref<c::Button> mpMissing;
  Ref<TestBadge> mpBadge;
};

// Views whose markup fails; the file is chosen per test.
String g_fail_uri;
class FailView : public XamlView<FailView, c::UserControl> {
 public:
  String GetRuntimeClassName() const override { return u"GUI.FailView"; }
  static const XamlViewDescriptor<FailView>& Descriptor() {
    // Built once but not const, because the address changes with each failure case while the parts
    // and wiring stay the same.
    static XamlViewDescriptor<FailView> d = [] {
      XamlViewDescriptor<FailView> d;
      d.Bind(u"mpTitle", &FailView::mpTitle).Bind(u"mpButton", &FailView::mpButton);
      // Put in the wiring table directly instead of through Wire, so that connecting id 1 itself
      // throws, rather than a later event.
      d.wiring[1].push_back({[](FailView&, const Ref<Object>&) { throw platform::AccessDeniedException("refused"); }});
      return d;
    }();
    // Refreshed on every call, so a test must set g_fail_uri before it calls InitializeComponent.
    d.uri = g_fail_uri;
    return d;
  }
  Ref<c::TextBlock> mpTitle;
  Ref<c::Button> mpButton;
};

class XamlViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::resources::SetPackageRoot(VELKIN_TEST_DIR "/package");
    x::markup::ClearMarkupCache();
    g_record = {};
  }
  void TearDown() override { platform::resources::SetPackageRoot({}); }
  // Created with the fixture, before SetUp, and released after the test body, so the type registry
  // outlasts the views made there.
  Ref<TestApp> app_ = make<TestApp>();
};

TEST_F(XamlViewTest, PartsBoundAndIdsWiredInDocumentOrder) {
  auto view = make<TestView>();
  EXPECT_TRUE(view->IsLoadedComponent());
  ASSERT_TRUE(view->mpTitle);
  EXPECT_EQ(view->mpTitle->Text(), u"title");
  ASSERT_TRUE(view->mpButton);
  EXPECT_FALSE(view->mpMissing);  // absent from the markup: no failure
  ASSERT_TRUE(view->mpBadge);
  EXPECT_EQ(view->mpBadge->score, 5);
  // Id 4 is absent because it sits inside a template, whose content has not been built yet.
  ASSERT_EQ(g_record.connects.size(), 3u);
  EXPECT_EQ(g_record.connects[0], std::make_pair(1, static_cast<Object*>(view->mpButton.get())));
  EXPECT_EQ(g_record.connects[1].first, 2);
  EXPECT_EQ(g_record.connects[2], std::make_pair(3, static_cast<Object*>(view->mpBadge.get())));

  auto other = platform::safe_cast<c::Button>(view->FindName(u"mpOther"));
  view->mpButton->PerformClick();
  other->PerformClick();
  ASSERT_EQ(g_record.clicks.size(), 2u);
  EXPECT_EQ(g_record.clicks[0], view->mpButton.get());
  EXPECT_EQ(g_record.clicks[1], other.get());

  // A second InitializeComponent loads nothing.
  auto title = view->mpTitle;
  view->InitializeComponent();
  // The local title still holds the first TextBlock, so a reload could not reuse its address and
  // pass this check by chance.
  EXPECT_EQ(view->mpTitle.get(), title.get());
  EXPECT_EQ(g_record.connects.size(), 3u);
}

TEST_F(XamlViewTest, UnknownIdsOnlySetTheLoadedFlag) {
  auto view = make<TestView>();
  g_record = {};
  // None of these ids has a wiring entry. If one did attach OnClick, the single click below would
  // be recorded twice.
  for (std::int32_t id : {0, -1, 99}) view->Connect(id, view->mpButton);
  view->mpButton->PerformClick();
  EXPECT_EQ(g_record.clicks.size(), 1u);  // the markup's own wiring only
}

TEST_F(XamlViewTest, TemplateConnectsItsIdsEachTimeWithSeparateNamescopes) {
  auto view = make<TestView>();
  // Drops the three connects made while loading, so the counts below cover template content only.
  g_record = {};
  auto tmpl = platform::safe_cast<x::DataTemplate>(view->Resources()->Lookup(u"Row"));
  auto first = platform::safe_cast<c::Border>(tmpl->LoadContent());
  auto second = platform::safe_cast<c::Border>(tmpl->LoadContent());
  ASSERT_EQ(g_record.connects.size(), 2u);
  EXPECT_EQ(g_record.connects[0].first, 4);
  EXPECT_EQ(g_record.connects[1].first, 4);
  auto b1 = platform::safe_cast<c::Button>(first->FindName(u"RowButton"));
  auto b2 = platform::safe_cast<c::Button>(second->FindName(u"RowButton"));
  EXPECT_NE(b1.get(), b2.get());
  EXPECT_EQ(g_record.connects[0].second, b1.get());
  EXPECT_EQ(g_record.connects[1].second, b2.get());
  // The view's own namescope does not see names inside template content, even after two copies
  // have been built.
  EXPECT_FALSE(view->FindName(u"RowButton"));
  b2->PerformClick();
  ASSERT_EQ(g_record.clicks.size(), 1u);
  EXPECT_EQ(g_record.clicks[0], b2.get());
}

TEST_F(XamlViewTest, DestroyedViewsHandlerIsNotCalled) {
  Ref<c::Button> button;
  {
    auto view = make<TestView>();
    // This reference keeps the button alive after the view is gone. The click then finds a handler
    // whose weak target has expired, and nothing is recorded.
    button = view->mpButton;
  }
  button->PerformClick();
  EXPECT_TRUE(g_record.clicks.empty());
}

TEST_F(XamlViewTest, FailureRules) {
  // Each case pairs a fixture with the error that must reach the caller. A missing file and a part
  // of the wrong type keep their own codes, and the exception thrown during wiring arrives as
  // access denied, not as a parse failure.
  struct Case {
    const char16_t* uri;
    platform::HRESULT hr;
  } cases[] = {
      {u"ms-appx:///Controls/Missing.xaml", platform::E_FILE_NOT_FOUND},
      {u"ms-appx:///Controls/WrongClass.xaml", x::markup::E_XAML_PARSE_FAILED},
      {u"ms-appx:///Controls/UnknownType.xaml", x::markup::E_XAML_PARSE_FAILED},
      {u"ms-appx:///Controls/BadValue.xaml", x::markup::E_XAML_PARSE_FAILED},
      {u"ms-appx:///Controls/Throwing.xaml", platform::E_ACCESSDENIED},
      {u"ms-appx:///Controls/WrongPart.xaml", platform::E_NOINTERFACE},
  };
  for (const auto& cs : cases) {
    g_fail_uri = cs.uri;
    auto view = make<FailView>();
    try {
      view->InitializeComponent();
      ADD_FAILURE() << "loaded " << String(cs.uri).ToUtf8();
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.HResult(), cs.hr) << String(cs.uri).ToUtf8() << ": " << e.Message();
    }
    // A failed load still counts as loaded, so a view is never attempted twice and keeps whatever
    // was set before the exception.
    EXPECT_TRUE(view->IsLoadedComponent());
    view->InitializeComponent();  // the flag is set: no second attempt, no throw
    // Parts are bound in Bind order without rollback: mpTitle succeeds, then the cast for mpButton
    // fails and leaves it null.
    if (cs.hr == platform::E_NOINTERFACE) {
      EXPECT_TRUE(view->mpTitle);  // bound before the failing part
      EXPECT_FALSE(view->mpButton);
    }
  }
}

std::string ReadFixture(const char* rel) {
  // Reads the package file directly, without the resource loader. A file that cannot be opened
  // gives an empty string.
  std::ifstream in(std::string(VELKIN_TEST_DIR "/package/") + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(XamlViewTest, LintMatchesDescriptorAndMarkup) {
  auto entry = TestView::Descriptor().LintEntry();
  auto markup = ReadFixture("Controls/TestView.xaml");
  // mpMissing is bound but absent: the one finding.
  auto problems = LintMarkup(markup, entry, app_.get());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("part mpMissing"), std::string::npos);
  // Takes off mpBadge, the last part, and then mpMissing at index 2. The lint accepts the rest, so
  // a named element in the markup need not be bound.
  entry.parts.pop_back();
  entry.parts.erase(entry.parts.begin() + 2);
  EXPECT_TRUE(LintMarkup(markup, entry, app_.get()).empty());
  // Checks both directions at once: the markup has 4 but the entry does not, and the entry has 9
  // but the markup does not. The markup's unwired id is reported first.
  entry.connection_ids = {1, 2, 3, 9};
  problems = LintMarkup(markup, entry, app_.get());
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("x:ConnectionId 4 not wired"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("connection id 9 not in markup"), std::string::npos) << problems[1];
  EXPECT_EQ(LintMarkup(ReadFixture("Controls/UnknownType.xaml"), {u"u", {}, {}}, app_.get()).size(), 1u);
  // Markup that cannot be parsed comes back as one finding, not as an exception.
  EXPECT_EQ(LintMarkup("<Grid", {u"m", {}, {}}, app_.get()).size(), 1u);
}

}  // namespace
}  // namespace GUI
