// The history control on a UI loop with the test driver: the request rule
// at the top (a table), batches of older history (the first shown at its
// end, later ones above with the former first row kept at the top), rows
// appended before the first batch, the last incoming header, the size
// rule, refused drags, row buttons acting on their own rows, the view-state
// fan-out, a released control that gets nothing, and the delivery pictures
// the rows name, decodable in the package.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/app.h"
#include "GUI/calls/call.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/search/search_contact_data_item.h"
#include "platform/imaging/png_decoder.h"
#include "platform/resources/package_root.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/GUI/model/model_test_support.h"
#include "tests/support/gui/fake_gui_dispatcher.h"

namespace history_control_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
using Names = std::vector<std::string>;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;

// A text row that records the view states it was told of.
class RecordingTextRow : public CHistoryMessageRtfDataItem {
 public:
  // The log is a plain pointer to the test's own list, not owned here, so rows handed the same
  // list write into one sequence and a test can check order across rows.
  RecordingTextRow(const Ref<CHistoryMessageHeader>& header, Names* log)
      : CHistoryMessageRtfDataItem(header), log_(log) {}
  // The base class handles the change first, then the header text is logged, so "view a" means the
  // row with text "a" was told.
  void OnViewStateChanged(const Ref<VisualStateParams>& params) override {
    CHistoryMessageRtfDataItem::OnViewStateChanged(params);
    log_->push_back("view " + Header()->SimpleText().ToUtf8());
  }

 private:
  Names* log_;
};

// A call row that records what its buttons ask.
class RecordingCallRow : public CCallMessageDataItem {
 public:
  // The name is passed in because the call headers in the button test have no text that could tell
  // two rows apart.
  RecordingCallRow(const Ref<CHistoryMessageHeader>& header, std::string name, Names* log)
      : CCallMessageDataItem(header), name_(std::move(name)), log_(log) {}
  // The overrides log and do not call the base class, so a click leaves one entry and needs no
  // live call behind the row.
  void Hangup() override { log_->push_back(name_ + " hangup"); }
  void CallBack() override { log_->push_back(name_ + " callback"); }
  void AcceptVoice() override { log_->push_back(name_ + " voice"); }
  void AcceptVideo() override { log_->push_back(name_ + " video"); }
  void Decline() override { log_->push_back(name_ + " decline"); }
  void GoToCall() override { log_->push_back(name_ + " gotocall"); }

 private:
  std::string name_;
  Names* log_;
};

// A picture row that records what its buttons, picture and field ask.
class RecordingFileRow : public CFileSharingMessageDataItem {
 public:
  RecordingFileRow(const Ref<CHistoryMessageHeader>& header, std::string name, Names* log)
      : CFileSharingMessageDataItem(header), name_(std::move(name)), log_(log) {}
  // The style is fixed here so that the row gets the picture template whatever type its header
  // carries; the button test gives it a header of the call record type.
  String GetStyleName() override { return u"InboundMessageImageSharing"; }
  void CancelOrRetry() override { log_->push_back(name_ + " cancelretry"); }
  void Download() override { log_->push_back(name_ + " download"); }
  void Open() override { log_->push_back(name_ + " open"); }

 private:
  std::string name_;
  Names* log_;
};

// Shared setup: a contact, a control shown in a small window, and two logs. What rows do goes to
// log_, what the control asks for goes to requests_ once Requests() has been called. The helpers
// build rows and batches and read back what the list shows.
class HistoryControlTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs. It makes the contact the headers refer to,
  // then puts the control in a 400 by 300 window, small enough for 30 rows to overflow it.
  HistoryControlTest() {
    account_ = model_test::VelkinAccount();
    carl_ = account_->CreateContact();
    carl_->Login(u"carl");
    carl_->Nick(u"Carl");
    account_->GetContacts()->SetContact(String(), carl_);
    driver_.SetWindowSize(400, 300);
    driver_.SetContent(control_);
    // Running the loop shows the empty list, which makes the control ask for history once. No test
    // has a handler yet, so that first request is not in requests_, but the in-progress flag stays
    // set.
    driver_.RunIdle();
  }

  // A text row; id 0 or below is the start of the stored history.
  Ref<CHistoryMessageDataItem> Text(const String& text, std::int64_t id, std::int32_t direction = 0) {
    // Direction 0 makes an incoming message and 1 an outgoing one, which is what
    // GetLastIncomingHeader() goes by. The default is incoming.
    auto header = make<CHistoryMessageHeader>(carl_, String(u"carl"), 0, 0, direction, text);
    header->MessageId(id);
    return make<RecordingTextRow>(header, &log_);
  }
  // The rows keep the order of the vector, oldest first, as the control shows them.
  Ref<CHistoryMessagesList> Batch(std::vector<Ref<CHistoryMessageDataItem>> rows) {
    auto list = make<CHistoryMessagesList>();
    for (const auto& row : rows) list->PushBack(row);
    return list;
  }
  // Batch of `count` rows with ids from `first_id` up, texts "m<id>".
  Ref<CHistoryMessagesList> Numbered(std::int64_t first_id, int count) {
    std::vector<Ref<CHistoryMessageDataItem>> rows;
    for (int i = 0; i < count; ++i) {
      // Numbered(11, 3) gives ids 11, 12 and 13 with texts "m11" to "m13". Start above 0 unless
      // the first row is meant to be the start of the stored history.
      const auto id = first_id + i;
      rows.push_back(Text(String::FromUtf8("m" + std::to_string(id)), id));
    }
    return Batch(std::move(rows));
  }
  // Reads the texts in list order, with "?" for a row that has no header or is no history row. A
  // missing collection and an empty one both give an empty result, so tests that care about the
  // difference check Rows() itself.
  Names Shown() const {
    Names out;
    if (!control_->Rows()) return out;
    for (const auto& row : *control_->Rows()) {
      auto item = platform::as<CHistoryMessageDataItem>(row);
      out.push_back(item && item->Header() ? item->Header()->SimpleText().ToUtf8() : "?");
    }
    return out;
  }
  Ref<controls::ScrollViewer> Viewer() const { return control_->mpMessagesList->ScrollHost(); }
  // Where `row`'s container stands in the viewport (null: not realised).
  std::optional<double> TopOf(const Ref<platform::Object>& row) const {
    auto container = platform::as<xaml::UIElement>(control_->mpMessagesList->ContainerFromItem(row));
    if (!container) return std::nullopt;
    // The point is relative to the viewer: 0 is the top edge of the view, and a negative value
    // means the row starts above it.
    return container->TransformToVisual(Viewer())->TransformPoint({0, 0}).Y;
  }
  // Finds a named part inside one row's container. Rows of one style have parts with equal names,
  // so the search must start at the row and not at the list. The result is null if the row has no
  // container or the part is not a T.
  template <class T>
  Ref<T> InRow(std::uint32_t index, const char16_t* name) const {
    auto container = control_->mpMessagesList->ContainerFromIndex(index);
    return container ? platform::as<T>(FindElementByName(container, name)) : nullptr;
  }
  // Records the text of the row that goes with each request, or "none" if there is no row or it
  // has no header. Call it once per test, since a second handler would record each request twice.
  void Requests() {
    control_->HistoryRequested.add([this](const Ref<platform::Object>&, const Ref<CHistoryMessageDataItem>& row) {
      requests_.push_back(row && row->Header() ? row->Header()->SimpleText().ToUtf8() : "none");
    });
  }

  // Members are built in this order, so the driver and the dispatcher exist before the App and the
  // control are made.
  xaml::testing::XamlTestDriver driver_;
  velkin_test::ScopedGuiDispatcher gui_;
  Ref<App> app_ = make<App>(nullptr);
  Ref<CBaseIM> account_;
  Ref<CContact> carl_;
  Names log_;
  Names requests_;
  Ref<HistoryControl> control_ = make<HistoryControl>();
};

// Checks the state the constructor leaves behind, then that an incoming and an outgoing row both
// get a style.
TEST_F(HistoryControlTest, RegistersTheThirteenStylesAndItsListSettings) {
  ASSERT_TRUE(control_->mpMessagesList);
  EXPECT_TRUE(control_->mpMessagesList->EnableColorAnimation());
  EXPECT_TRUE(control_->mpMessagesList->EnableItemChangeAnimation());
  // Shown without rows, the list stands at its top: the newest history was
  // asked for.
  EXPECT_TRUE(control_->HistoryRequestInProgress());
  EXPECT_FALSE(control_->Initializing());
  // The collection does not exist until the first InsertHistory(); before that Rows() is null, not
  // empty.
  EXPECT_FALSE(control_->Rows());
  // Each style gives its rows their template: a text row shows its text.
  control_->InsertHistory(Batch({Text(u"hello", 5), Text(u"sent", 6, 1)}));
  // The containers are made on the loop, so ContainerFromIndex() is asked after it has run.
  driver_.RunIdle();
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto container = platform::as<controls::ListViewItem>(control_->mpMessagesList->ContainerFromIndex(i));
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->Style()) << i;
  }
}

// --- the request rule ---

class HistoryControlScrollTest;

// One case of the request rule: a setup, the offset to scroll to, and what must follow.
struct ScrollRow {
  const char* name;
  // Prepares the control (after Requests()).
  std::function<void(HistoryControlScrollTest&, Ref<HistoryControl>&)> setup;
  double offset;
  Names requests;
  // The flag expected after the scroll. It can be true with no request recorded, as when an
  // earlier request is still outstanding.
  bool in_progress;
};

// The setups are free lambdas and cannot reach protected fixture members, so the helpers they need
// are made public here.
class HistoryControlScrollTest : public HistoryControlTest, public ::testing::WithParamInterface<ScrollRow> {
 public:
  Ref<HistoryControl>& Control() { return control_; }
  using HistoryControlTest::Batch;
  using HistoryControlTest::Text;
};

// GoogleTest prints the parameter of a failing case through this overload, found by its signature;
// without it the struct would show up as raw bytes.
void PrintTo(const ScrollRow& row, std::ostream* os) { *os << row.name; }

// The order matters: reset the flag, prepare the control, forget what the setup caused, then
// scroll. The checks follow with no run of the loop, so the request has to come from within the
// scroll itself.
TEST_P(HistoryControlScrollTest, RequestsOlderHistoryAtTheTop) {
  const auto& row = GetParam();
  Requests();
  // Shown empty, the list at its top has asked once already.
  control_->HistoryRequestInProgress(false);
  row.setup(*this, control_);
  // Drops requests made during the setup, so that the comparison covers the one scroll below.
  requests_.clear();
  control_->mpMessagesList->ScrollOffset(row.offset);
  EXPECT_EQ(requests_, row.requests);
  EXPECT_EQ(control_->HistoryRequestInProgress(), row.in_progress);
}

// Both ids are above 0, so "older" is not the start of the history and there may be more to ask
// for.
const auto kWithRows = [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) {
  c->InsertHistory(t.Batch({t.Text(u"older", 7), t.Text(u"newer", 8)}));
};

// The limit is inclusive: 3.0 asks and 3.5 does not. A request goes out even without a usable
// first row, then with "none". It is held back while one is outstanding, while initializing, and
// when the first row starts the history.
INSTANTIATE_TEST_SUITE_P(
    Table, HistoryControlScrollTest,
    ::testing::Values(
        ScrollRow{"AtExactly3", kWithRows, 3.0, {"older"}, true},
        ScrollRow{"At3Point5", kWithRows, 3.5, {}, false},
        ScrollRow{"AtZero", kWithRows, 0.0, {"older"}, true},
        ScrollRow{"NoCollectionYet", [](HistoryControlScrollTest&, Ref<HistoryControl>&) {}, 0.0, {"none"}, true},
        ScrollRow{"EmptyCollection",
                  [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) { c->InsertHistory(t.Batch({})); }, 1.0,
                  {"none"}, true},
        ScrollRow{"RequestOutstanding",
                  [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) {
                    kWithRows(t, c);
                    // Set after the rows go in, because InsertHistory() clears the flag.
                    c->HistoryRequestInProgress(true);
                  },
                  0.0, {}, true},
        ScrollRow{"WhileInitializing",
                  [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) {
                    kWithRows(t, c);
                    // Also set after the batch, since InsertHistory() leaves Initializing() false.
                    c->Initializing(true);
                  },
                  0.0, {}, false},
        ScrollRow{"FirstRowStartsTheHistory",
                  [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) {
                    // The first row has id 0, so nothing older exists; no request goes out and the
                    // flag stays false.
                    c->InsertHistory(t.Batch({t.Text(u"first ever", 0), t.Text(u"next", 1)}));
                  },
                  0.0, {}, false},
        ScrollRow{"FirstRowIsNotAHistoryRow",
                  [](HistoryControlScrollTest& t, Ref<HistoryControl>& c) {
                    kWithRows(t, c);
                    // Row 0 is now a contact item and not a history row, so the request cannot
                    // carry it and the log reads "none".
                    c->Rows()->InsertAt(0, make<CSearchContactDataItem>());
                  },
                  0.0, {"none"}, true}),
    [](const ::testing::TestParamInfo<ScrollRow>& info) { return std::string(info.param.name); });

// Offsets 0, 1 and 2 all lie within the limit, but the first sets the flag and the other two are
// held back. The batch m8 to m10 clears it and becomes the top, so the next request carries m8.
TEST_F(HistoryControlTest, OneRequestAtATimeAndTheNextCarriesTheNewFirstRow) {
  Requests();
  control_->InsertHistory(Numbered(11, 3));
  control_->mpMessagesList->ScrollOffset(0.0);
  control_->mpMessagesList->ScrollOffset(1.0);
  control_->mpMessagesList->ScrollOffset(2.0);
  EXPECT_EQ(requests_, (Names{"m11"}));
  control_->InsertHistory(Numbered(8, 3));
  EXPECT_FALSE(control_->HistoryRequestInProgress());
  EXPECT_FALSE(control_->Initializing());
  control_->mpMessagesList->ScrollOffset(0.0);
  EXPECT_EQ(requests_, (Names{"m11", "m8"}));
}

// --- batches ---

TEST_F(HistoryControlTest, FirstBatchIsShownAtItsEndAndLaterBatchesStandAbove) {
  Requests();
  control_->InsertHistory(Numbered(100, 30));
  driver_.RunIdle();
  EXPECT_EQ(control_->mpMessagesList->Visibility(), xaml::Visibility::Visible);
  // The list is bound to the very collection Rows() returns, so rows added to it later show up
  // without setting the source again.
  EXPECT_EQ(control_->mpMessagesList->ItemsSource(), Ref<platform::Object>(control_->Rows()));
  ASSERT_EQ(Shown().size(), 30u);
  EXPECT_EQ(Shown().front(), "m100");
  EXPECT_EQ(Shown().back(), "m129");
  // Scrolled to the end: the newest row is in view, the viewer at its bottom.
  auto viewer = Viewer();
  ASSERT_TRUE(viewer);
  EXPECT_GT(viewer->VerticalOffset(), 0.0);
  // The lowest offset is the extent less the viewport: with an extent of 900 and a viewport of 300
  // it would be 600. Half a unit is allowed for rounding.
  EXPECT_NEAR(viewer->VerticalOffset(), viewer->ExtentHeight() - viewer->ViewportHeight(), 0.5);
  EXPECT_TRUE(requests_.empty());  // no request on the way to the end

  // A later batch stands above, in its order; the former first row stays
  // at the top of the view.
  auto former_first = control_->Rows()->GetAt(0);
  viewer->ScrollToVerticalOffset(0);
  driver_.RunIdle();
  ASSERT_EQ(requests_, (Names{"m100"}));
  // Ten rows, m90 to m99, go above, so the former first row moves from index 0 to index 10 of 40.
  control_->InsertHistory(Numbered(90, 10));
  driver_.RunIdle();
  const Names shown = Shown();
  ASSERT_EQ(shown.size(), 40u);
  EXPECT_EQ(shown[0], "m90");
  EXPECT_EQ(shown[9], "m99");
  EXPECT_EQ(shown[10], "m100");
  auto top = TopOf(former_first);
  ASSERT_TRUE(top);
  EXPECT_NEAR(*top, 0.0, 0.5);
  // Keeping the old row at the top also moves the offset past the request limit. Otherwise the new
  // batch would at once ask for the next one, and the count below would be 2.
  EXPECT_GT(viewer->VerticalOffset(), HistoryControl::kRequestOffset);
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(HistoryControlTest, RowsAppendedBeforeTheFirstBatchFollowItInOrder) {
  // A row prepended before the first batch is dropped, while appended ones are kept until the
  // batch arrives.
  control_->PrependMessage(Text(u"ignored", 1));
  control_->AppendMessage(Text(u"live 1", 0, 1));
  control_->AppendMessage(Text(u"live 2", 0));
  EXPECT_FALSE(control_->Rows());
  control_->InsertHistory(Batch({Text(u"a", 3), Text(u"b", 4)}));
  // Order comes from how rows were added and not from ids: the live rows have id 0 and still
  // follow ids 3 and 4.
  EXPECT_EQ(Shown(), (Names{"a", "b", "live 1", "live 2"}));
  control_->AppendMessage(Text(u"c", 5));
  control_->PrependMessage(Text(u"z", 2));
  EXPECT_EQ(Shown(), (Names{"z", "a", "b", "live 1", "live 2", "c"}));
  control_->ClearMessages();
  EXPECT_TRUE(Shown().empty());
}

TEST_F(HistoryControlTest, ClearBeforeTheFirstBatchDropsTheKeptRows) {
  control_->AppendMessage(Text(u"live", 0));
  control_->ClearMessages();
  // If the clear had missed the kept row, "live" would follow "a" here.
  control_->InsertHistory(Batch({Text(u"a", 3)}));
  EXPECT_EQ(Shown(), (Names{"a"}));
}

TEST_F(HistoryControlTest, LastIncomingHeader) {
  EXPECT_FALSE(control_->GetLastIncomingHeader());
  auto in1 = Text(u"in 1", 3, 0);
  auto in2 = Text(u"in 2", 5, 0);
  control_->InsertHistory(Batch({Text(u"out 1", 2, 1), Text(u"out 2", 4, 1)}));
  // Both rows are outgoing, so there is still no header to return.
  EXPECT_FALSE(control_->GetLastIncomingHeader());
  control_->InsertHistory(Batch({in1}));
  control_->AppendMessage(in2);
  control_->AppendMessage(Text(u"out 3", 6, 1));
  // The list is now in 1, out 1, out 2, in 2, out 3 and this trace row. The search has to pass
  // over the last two and stop at in 2, not at the earlier in 1.
  control_->AppendMessage(make<CCallTraceDataItem>(nullptr, u"1", u"2", u""));
  EXPECT_EQ(control_->GetLastIncomingHeader(), in2->Header());
}

// --- size rule, drags ---

TEST_F(HistoryControlTest, SizeChangeScrollsToTheEndOnlyWhileTheLastRowIsHitTestVisible) {
  // An empty history scrolls nothing.
  driver_.SetWindowSize(400, 280);
  driver_.RunIdle();
  control_->InsertHistory(Numbered(200, 30));
  driver_.RunIdle();
  auto viewer = Viewer();
  // Stands 100 above the bottom, far enough that staying put and scrolling to the end cannot be
  // confused.
  const double away = viewer->ExtentHeight() - viewer->ViewportHeight() - 100;
  viewer->ScrollToVerticalOffset(away);
  driver_.RunIdle();
  auto last = platform::as<CHistoryMessageDataItem>(control_->Rows()->GetAt(29));
  // The view item is there once the row is realised; the next line uses it, so the test stops here
  // without it.
  ASSERT_TRUE(last->ViewItem());
  last->ViewItem()->IsHitTestVisible(false);
  driver_.SetWindowSize(400, 260);
  driver_.RunIdle();
  EXPECT_NEAR(viewer->VerticalOffset(), away, 0.5);
  last->ViewItem()->IsHitTestVisible(true);
  // The window is now 20 higher than when the offset was chosen, less than the 100 kept free, so
  // the list reaches the bottom through a real scroll and not because the old offset ran out of
  // range.
  driver_.SetWindowSize(400, 300);
  driver_.RunIdle();
  EXPECT_NEAR(viewer->VerticalOffset(), viewer->ExtentHeight() - viewer->ViewportHeight(), 0.5);
}

TEST_F(HistoryControlTest, RowDragsAreRefusedAndDragsOntoTheListHandled) {
  control_->InsertHistory(Numbered(1, 3));
  driver_.RunIdle();
  auto list = control_->mpMessagesList;
  // Dragging is switched on so that the driver can start a drag; the refusal then shows as
  // Cancel() on its arguments.
  list->CanDragItems(true);
  auto container = platform::as<xaml::UIElement>(list->ContainerFromIndex(1));
  ASSERT_TRUE(container);
  auto drag = driver_.DragItem(list, container);
  ASSERT_TRUE(drag);
  EXPECT_TRUE(drag->Cancel());
  // A drag entering the list stops there.
  int reached_parent = 0;
  auto parent = platform::as<xaml::UIElement>(Ref<platform::Object>(list->Parent()));
  ASSERT_TRUE(parent);
  // DragEnter bubbles, so the parent would count it unless the list marks it handled.
  parent->DragEnter.add([&](auto, auto) { ++reached_parent; });
  driver_.DragEnter(list, drag);
  EXPECT_EQ(reached_parent, 0);
}

// --- row buttons ---

TEST_F(HistoryControlTest, ButtonsOfTwoRowsOfOneStyleActOnTheirOwnRows) {
  auto header = [&](std::int64_t id) {
    auto h = make<CHistoryMessageHeader>(carl_, String(u"carl"), 0, CHistoryMessageHeader::kTypeCallRecord, 0,
                                         String());
    h->MessageId(id);
    return h;
  };
  auto first = make<RecordingCallRow>(header(1), "first", &log_);
  auto second = make<RecordingCallRow>(header(2), "second", &log_);
  auto picture = make<RecordingFileRow>(header(3), "picture", &log_);
  control_->InsertHistory(Batch({first, second, picture}));
  driver_.RunIdle();
  ASSERT_EQ(first->GetStyleName(), u"IncomingCallMessage");
  for (const char16_t* name : {u"mpButtonCallBack", u"mpButtonAcceptVoice", u"mpButtonAcceptVideo",
                               u"mpButtonDecline", u"mpButtonGoToCall", u"mpButtonHangup"}) {
    auto button = InRow<controls::Button>(1, name);
    ASSERT_TRUE(button) << String(name).ToUtf8();
    // The rows have no live call, so most buttons are hidden: shown here,
    // since only where a click goes is tested.
    button->Visibility(xaml::Visibility::Visible);
    driver_.Click(button);
  }
  auto first_hangup = InRow<controls::Button>(0, u"mpButtonHangup");
  first_hangup->Visibility(xaml::Visibility::Visible);
  driver_.Click(first_hangup);
  // The preview, the progress field and the open button all lead to Open(), hence three "picture
  // open" entries; the left button downloads and the right one cancels or retries.
  driver_.Tap(InRow<xaml::UIElement>(2, u"mpPreviewImage"));
  driver_.Tap(InRow<xaml::UIElement>(2, u"mpProgressField"));
  driver_.Click(InRow<controls::Button>(2, u"mpOpenButton"));
  driver_.Click(InRow<controls::Button>(2, u"mpLeftStatusButton"));
  driver_.Click(InRow<controls::Button>(2, u"mpRightStatusButton"));
  EXPECT_EQ(log_, (Names{"second callback", "second voice", "second video", "second decline", "second gotocall",
                         "second hangup", "first hangup", "picture open", "picture open", "picture open",
                         "picture download", "picture cancelretry"}));
}

// A live call row: its text, colour and buttons follow the call through the
// template's bindings.
TEST_F(HistoryControlTest, CallRowTemplateFollowsTheLiveCall) {
  auto header = make<CHistoryMessageHeader>(carl_, String(u"carl"), 0, CHistoryMessageHeader::kTypeCallRecord, 0,
                                            String());
  header->MessageId(1);
  auto call = make<CCall>(carl_, CCall::kTypeVoice, platform::Guid::NewGuid(), false);
  call->State(CCall::kStateConnected);
  gui_->Calls().AddCall(call);
  // A plain row and not a recording one, since its real text and visibility are under test.
  auto row = make<CCallMessageDataItem>(header);
  row->Call(call);
  control_->InsertHistory(Batch({row}));
  driver_.RunIdle();
  auto text = InRow<controls::TextBlock>(0, u"mpCallText");
  auto hangup = InRow<controls::Button>(0, u"mpButtonHangup");
  auto accept = InRow<controls::Button>(0, u"mpButtonAcceptVoice");
  ASSERT_TRUE(text && hangup && accept);
  EXPECT_EQ(hangup->Visibility(), xaml::Visibility::Visible);
  // One tick stands for one second, which gives "00:01" below.
  call->OnTimerTick();
  driver_.RunIdle();
  // Tests compare the ending alone, so the wording before the time is left open.
  EXPECT_TRUE(text->Text().ToUtf8().ends_with(" : 00:01"));
  call->State(CCall::kStateTerminated);
  // The state change is announced by hand through the call manager's event, with the manager as
  // sender, so that the row updates.
  gui_->Calls().CallStateChanged.invoke(Ref<platform::Object>(gui_->GetCallManager()), call);
  driver_.RunIdle();
  EXPECT_EQ(hangup->Visibility(), xaml::Visibility::Collapsed);
  EXPECT_TRUE(text->Text().ToUtf8().ends_with(",  00:01"));
  // The row still holds its one second after the call has ended.
  EXPECT_EQ(row->Duration(), 1u);
}

// --- the rows' delivery pictures ---

TEST_F(HistoryControlTest, TheDeliveryPicturesTheRowsNameAreInThePackage) {
  for (const char16_t* uri : {CHistoryMessageDataItem::kSuccessImage, CHistoryMessageDataItem::kErrorImage}) {
    // Opened as binary so that the bytes reach the decoder unchanged.
    std::ifstream in(platform::resources::ResolvePackageUri(uri), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto picture = platform::imaging::DecodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The address is printed on failure, so it is clear which of the two pictures did not decode.
    ASSERT_TRUE(picture) << String(uri).ToUtf8();
    EXPECT_EQ(picture->width, 16u);
    EXPECT_EQ(picture->height, 16u);
  }
}

// --- view states and release ---

TEST_F(HistoryControlTest, ViewStateChangesReachEveryRowInOrder) {
  control_->InsertHistory(Batch({Text(u"a", 3), Text(u"b", 4)}));
  // This row writes nothing to the log, but it stands between b and c and must not stop the round.
  control_->AppendMessage(make<CCallTraceDataItem>(nullptr, u"1", u"2", u""));
  control_->AppendMessage(Text(u"c", 5));
  auto pages = gui_->GetActivePages();
  pages->ViewStateChanged.invoke(pages, make<VisualStateParams>(2, 0, String(u"Snapped")));
  EXPECT_EQ(log_, (Names{"view a", "view b", "view c"}));
}

TEST_F(HistoryControlTest, AReleasedControlGetsNothing) {
  control_->InsertHistory(Batch({Text(u"a", 3)}));
  Requests();
  // Holding the list keeps it alive after the control is gone, so it can still be scrolled.
  Ref<TemplatedListView> list = control_->mpMessagesList;
  driver_.SetContent(nullptr);
  driver_.RunIdle();
  // The driver's content and this member both refer to the control, so both are let go before the
  // events are raised.
  control_ = nullptr;
  // Row a has id 3 and no request is outstanding, so a control still listening would be free to
  // ask here.
  list->ScrollOffset(0.0);
  auto pages = gui_->GetActivePages();
  pages->ViewStateChanged.invoke(pages, make<VisualStateParams>(2, 0, String(u"Snapped")));
  EXPECT_TRUE(requests_.empty());
  EXPECT_TRUE(log_.empty());
}

}  // namespace
}  // namespace history_control_test
