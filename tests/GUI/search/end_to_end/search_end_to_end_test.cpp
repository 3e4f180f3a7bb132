// User search end to end: the result list and its control on the UI thread
// with the real GUI dispatcher, the real root dispatcher and IM container,
// and a Velkin test session that answers each search record as a network
// session does (the answer container written out by hand below).
#include <gtest/gtest.h>

#include <dirent.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "GUI/Controls/gui_helpers.h"
#include "GUI/app/notification_manager.h"
#include "GUI/main/active_pages.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact_ref.h"
#include "GUI/model/im_container.h"
#include "GUI/login/country_data.h"
#include "GUI/model/contacts_tree.h"
#include "GUI/search/add_contact_block.h"
#include "GUI/search/search_result_vector.h"
#include "GUI/search/user_search_result_list.h"
#include "core/dispatcher/requests/user_match_criteria.h"
#include "core/model/cl_contact.h"
#include "core/model/cl_group.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/gui_end_to_end.h"

namespace search_end_to_end_test {
namespace {

using namespace GUI;
using platform::make;
using platform::Ref;
using platform::String;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
using Texts = std::vector<std::string>;
using Record = XOBRA_CUserMatchCriteriaSearch;

// What the server finds for one page.
struct Page {
  // Fill writes one contact entry per login in this order. Its keys have two counting digits, so a
  // page may hold at most 100 logins.
  std::vector<std::u16string> logins;
  // Unset leaves the total key out of the answer container, which differs from a total of 0 that
  // is written as 0.
  std::optional<std::int32_t> total;
  // Answer puts this on the record as its result. Fill does not read it, so a code in a page
  // returned through Serve has no effect.
  std::int32_t code = 0;  // the network's error code (17 not found, 38 wrong request)
};

// Counts the threads of this process from the entries of /proc/self/task, where Linux keeps one
// directory per thread; names starting with a dot are skipped. The result is 0 when the directory
// cannot be opened.
std::size_t ThreadCount() {
  std::size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// Signs in one Velkin account and offers two ways to answer a search. After Serve the session
// replies to each record by itself; without it the record stays held, and a test fetches it with
// Kept and replies with Answer at a moment of its choosing. The second way lets a test replace,
// delay or expire a request while it is still loading.
class SearchEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The info button of a result row navigates to this page type. A plain page stands in for it,
    // since the tests look only at the page name and the navigation parameter.
    xaml::TypeActivator::Register(u"GUI.ContactInfoPage", [] { return make<controls::Page>(); });
    rig_.Start();
    rig_.SignIn(u"ann", u"velkin");
    session_ = rig_.Session(u"ann", u"velkin");
    ASSERT_TRUE(session_);
    // Three native groups, one of them named "not in list" in another case.
    rig_.OnRoot([&] {
      // The group with login "odd" gets the nick "NOT in List", so leaving it out of the rows has
      // to go by the nick and ignore case. The other two groups use one text for both login and
      // nick.
      for (const char16_t* name : {u"Friends", u"odd", u"Work"}) {
        auto group = std::make_shared<XOBRA_CCLGroup>();
        group->SetLogin(XOBRA_CString(name));
        group->SetNick(XOBRA_CString(name == std::u16string(u"odd") ? u"NOT in List" : name));
        group->SetService(XOBRA_CCLContact::kServiceVelkin);
        session_->AddGroupToTree(group);
      }
    });
    // Comes after the groups are added on the root thread, so that the reported contact list can
    // include them.
    rig_.ReportContactList(session_);
    account_ = rig_.Gui().GetIMContainer()->FindIMByLogin(u"ann", u"velkin");
    ASSERT_TRUE(account_);
  }
  void TearDown() override {
    // Tests that never show the control leave this null. The settling afterwards lets queued work
    // run while the fixture's members, which the callbacks use through this, still exist.
    if (control_) control_->Reset();
    control_ = nullptr;
    rig_.Settle();
  }

  // Builds what a search form would hand to the list: a nick to look for plus the login data of
  // the signed-in account. There is no position in it; the list adds that to its own copy for each
  // page.
  Ref<CValueContainer> Query(const char16_t* nick) {
    auto query = make<CValueContainer>();
    query->SetValue(u"usersearch_nick", platform::box(String(nick)));
    account_->FillLoginData(query);
    return query;
  }

  // The answer container as a session writes it: the account, the found
  // contacts (one entry per contact with its four records) and the total.
  void Fill(const Ref<CValueContainer>& answer, const Page& page) {
    session_->WriteLoginData(answer);
    auto contacts = make<CValueContainer>();
    int n = 0;
    for (const auto& login : page.logins) {
      auto record = make<CValueContainer>();
      record->SetValue(u"login", platform::box(String(login)));
      record->SetValue(u"nick", platform::box(String(u"Nick of " + login)));
      auto info = make<CValueContainer>();
      info->SetValue(u"info_gender", platform::box<std::int32_t>(1));
      auto entry = make<CValueContainer>();
      entry->SetValue(u"contact", record);
      entry->SetValue(u"contact_status", make<CValueContainer>());
      entry->SetValue(u"contact_microblog", make<CValueContainer>());
      entry->SetValue(u"contact_info", info);
      // Turns the index into a distinct three-character key: 0 gives "000", 7 gives "007" and 12
      // gives "012". The first character stays 0, which is why the scheme ends at index 99.
      char16_t key[] = u"000";
      key[1] = static_cast<char16_t>(u'0' + n / 10);
      key[2] = static_cast<char16_t>(u'0' + n % 10);
      ++n;
      contacts->SetValue(key, entry);
    }
    // The nesting is search_results, then "0", then contacts, then one numbered entry per contact.
    // The total sits beside search_results at the top level, not inside it.
    auto found = make<CValueContainer>();
    found->SetValue(u"contacts", contacts);
    auto results = make<CValueContainer>();
    results->SetValue(u"0", found);
    answer->SetValue(u"search_results", results);
    if (page.total) answer->SetValue(u"search_results_total_count", platform::box<std::int32_t>(*page.total));
  }

  // From now on the session answers every search by `server`.
  void Serve(std::function<Page(std::int32_t position)> server) {
    // The position is known only to the search record, while the extra callback gets just the
    // container. So fill stores the position first and extra reads the last one stored. This
    // relies on fill running before extra for the same search.
    container_test::TestSession::Answer answer;
    answer.fill = [this](XOBRA_CBaseOperationData& record) {
      std::lock_guard<std::mutex> g(lock_);
      positions_.push_back(static_cast<Record&>(record).GetPosition());
    };
    answer.extra = [this, server](const Ref<CValueContainer>& c) {
      std::int32_t position;
      {
        // The lock is held only to read the position and is released before the server function
        // and Fill run, so neither of them runs under it.
        std::lock_guard<std::mutex> g(lock_);
        position = positions_.back();
      }
      Fill(c, server(position));
    };
    // Registers on the session that session_ points to now. Fill also uses session_ when an answer
    // is written, so a test that switches sessions must do so before calling Serve.
    session_->AnswerWith("SearchUsers", answer);
  }

  // The last search record the session holds unanswered (waits for a new
  // one when `after` is given).
  std::shared_ptr<Record> Kept(const std::shared_ptr<Record>& after = nullptr) {
    // Compares record pointers, so a search that repeats the same nick still counts as new. The
    // caller's hold on the earlier record keeps its address from being reused by the next one. On
    // a timeout the expectation fails, but the last value seen is still returned and may be null
    // or the old record.
    std::shared_ptr<Record> record;
    EXPECT_TRUE(rig_.PumpUntil([&] {
      record = session_->Record<Record>("SearchUsers");
      return record && record != after;
    }));
    return record;
  }

  // Answers `record` now, as the session would.
  void Answer(const std::shared_ptr<Record>& record, const Page& page) {
    rig_.OnRoot([&] {
      // The result code must be set before the record writes itself to the container, or the
      // answer would go out without it. Contacts and total are added after that, and the finished
      // container is handed to the root dispatcher on its own thread.
      record->SetResult(page.code);
      auto c = make<CValueContainer>();
      record->WriteToContainer(c);
      Fill(c, page);
      session_->GetRootDispatcher()->OnRequestResult(session_.get(), c);
    });
  }

  // Follows the list's loading events as text.
  void Follow(const Ref<CSearchResultVector>& results) {
    // Writes each event as a short text that tests can compare as a whole: "started first",
    // "completed", or "completed first error:No one was found." The word "first" marks the first
    // page of a search.
    results->LoadingStarted.add([this](auto, const Ref<CLoadMoreSearchItemsArgs>& e) {
      events_.push_back(std::string("started") + (e->IsFirstPage() ? " first" : ""));
    });
    results->LoadingCompleted.add([this](auto, const Ref<CLoadMoreSearchItemsArgs>& e) {
      std::string text = "completed";
      if (e->IsFirstPage()) text += " first";
      if (e->IsError()) text += " error:" + e->ErrorText().ToUtf8();
      events_.push_back(text);
    });
  }
  // Counts the events since events_ was last cleared, not since this call. A test that has already
  // seen three events waits for the next one with 4.
  bool WaitForEvents(std::size_t n) {
    return rig_.PumpUntil([&] { return events_.size() >= n; });
  }

  Texts Logins(const Ref<CSearchResultVector>& results) {
    Texts out;
    for (const auto& row : *results) out.push_back(platform::as<CSearchContactDataItem>(row)->Contact()->Login().ToUtf8());
    return out;
  }
  std::vector<std::int32_t> Positions() {
    // Returns a copy made under the lock, because the session's callback may append a position
    // while the test is reading.
    std::lock_guard<std::mutex> g(lock_);
    return positions_;
  }
  std::size_t PendingRequests() { return rig_.Gui().GetRequestList()->Size(); }

  // Declared first so that it is destroyed last: members go in reverse order, and the session,
  // account and control references below are released while the rig still exists.
  velkin_test::GuiEndToEnd rig_;
  xaml::testing::XamlTestDriver driver_;
  std::shared_ptr<container_test::TestSession> session_;
  Ref<CBaseIM> account_;
  Ref<UserSearchResultList> control_;
  Texts events_;
  // Guards positions_, which the session's answer callback writes and the test reads.
  std::mutex lock_;
  std::vector<std::int32_t> positions_;
};

TEST_F(SearchEndToEndTest, TwoPagesThroughTheSession) {
  // The first page holds 3 of 5 contacts, so the second is asked for at position 3 and brings the
  // remaining 2.
  Serve([](std::int32_t position) {
    return position == 0 ? Page{{u"a", u"b", u"c"}, 5} : Page{{u"d", u"e"}, 5};
  });
  auto results = make<CSearchResultVector>();
  Follow(results);
  auto query = Query(u"neo");
  results->StartSearch(query);
  // The list reports no more items while a page is loading, which keeps a scrolling view from
  // asking for another one. The same check follows the second load below.
  EXPECT_FALSE(results->HasMoreItems());
  ASSERT_TRUE(WaitForEvents(2));
  EXPECT_EQ(Positions(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(Logins(results), (Texts{"a", "b", "c"}));
  EXPECT_EQ(results->MaxItemCount(), 5);
  EXPECT_TRUE(results->HasMoreItems());
  // The form's query is left as it was: each page sent a copy.
  EXPECT_FALSE(query->GetValue(u"usersearch_position"));

  auto op = results->LoadMoreItemsAsync(40);
  EXPECT_FALSE(results->HasMoreItems());
  ASSERT_TRUE(rig_.PumpUntil([&] { return op->Status() != platform::AsyncStatus::Started; }));
  // The count is the number of rows added, 2, and not the 40 that were asked for.
  EXPECT_EQ(op->GetResults().Count, 2u);
  EXPECT_EQ(Positions(), (std::vector<std::int32_t>{0, 3}));
  EXPECT_EQ(Logins(results), (Texts{"a", "b", "c", "d", "e"}));
  EXPECT_FALSE(results->HasMoreItems());
  EXPECT_EQ(events_, (Texts{"started first", "completed first", "started", "completed"}));

  // Every row offers the account's native groups, "not in list" in any case
  // left out.
  auto row = platform::as<CSearchContactDataItem>(results->GetAt(0));
  ASSERT_TRUE(row->GroupItems());
  Texts groups;
  for (std::uint32_t i = 0; i < row->GroupItems()->Size(); ++i) {
    groups.push_back(platform::as<CGroupDataSource>(row->GroupItems()->GetAt(i))->Name().ToUtf8());
  }
  EXPECT_NE(std::find(groups.begin(), groups.end(), "Friends"), groups.end());
  for (const auto& name : groups) EXPECT_NE(name, "NOT in List");
  // Fill writes info_gender as 1 for each contact, and the row shows that value as the male image.
  EXPECT_EQ(row->GenderImage()->UriSource(), CSearchContactDataItem::kMaleImage);
  EXPECT_EQ(row->FriendlyContactName(), u"Nick of a");
  EXPECT_EQ(PendingRequests(), 0u);
}

TEST_F(SearchEndToEndTest, ErrorAnswersBecomeTexts) {
  struct Case {
    std::int32_t code;
    const char* event;
  };
  const Case cases[] = {
      {17, "completed first error:No one was found."},
      {48, "completed first error:No one was found."},
      {38, "completed first error:Please check the search terms."},
      {462, "completed first error:The search failed. Please try again."},
  };
  auto results = make<CSearchResultVector>();
  Follow(results);
  // Carried across the cases so that Kept waits for this case's record and does not return the one
  // answered in the previous round.
  std::shared_ptr<Record> last;
  for (const Case& c : cases) {
    // With the list emptied, the wait for two events covers this case alone and index 1 is its
    // completed event.
    events_.clear();
    results->StartSearch(Query(u"x"));
    last = Kept(last);
    Answer(last, Page{{}, std::nullopt, c.code});
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(events_[1], c.event) << c.code;
    EXPECT_FALSE(results->HasMoreItems());
  }
}

TEST_F(SearchEndToEndTest, PagingAlwaysEnds) {
  struct Case {
    const char* name;
    Page first;
    Page second;
    // The expected maximum follows the total only where it is usable. With no total or with -4 it
    // is the number of rows received, 2 and 1 in those cases, so the paging stops there.
    std::int32_t max_after_first;
    std::int32_t max_after_second;
  };
  const Case cases[] = {
      {"total 0", Page{{}, 0}, Page{}, 0, 0},
      {"no total", Page{{u"a", u"b"}, std::nullopt}, Page{}, 2, 2},
      {"negative total", Page{{u"a"}, -4}, Page{}, 1, 1},
      // A session that ignores the position and reports 10000: the repeated
      // page adds nothing and ends the paging.
      {"10000, repeated page", Page{{u"a", u"b"}, 10000}, Page{{u"a", u"b"}, 10000}, 10000, 2},
  };
  std::shared_ptr<Record> record;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = make<CSearchResultVector>();
    results->StartSearch(Query(u"x"));
    record = Kept(record);
    Answer(record, c.first);
    ASSERT_TRUE(rig_.PumpUntil([&] { return !results->IsLoading(); }));
    EXPECT_EQ(results->MaxItemCount(), c.max_after_first);
    // Just the last case goes on: 2 rows of a reported 10000 leave more to load. The others have a
    // maximum equal to their row count and end here.
    if (!results->HasMoreItems()) continue;
    auto op = results->LoadMoreItemsAsync(10);
    record = Kept(record);
    EXPECT_EQ(record->GetPosition(), static_cast<std::int32_t>(c.first.logins.size()));
    Answer(record, c.second);
    ASSERT_TRUE(rig_.PumpUntil([&] { return op->Status() != platform::AsyncStatus::Started; }));
    EXPECT_EQ(op->GetResults().Count, 0u);
    // The repeated page brings the same two logins, so no row is added. The maximum then drops
    // from 10000 to 2, the number of rows, and HasMoreItems turns false even though the session
    // still reports 10000.
    EXPECT_EQ(results->MaxItemCount(), c.max_after_second);
    EXPECT_FALSE(results->HasMoreItems());
    EXPECT_EQ(results->Size(), c.first.logins.size());
  }
}

TEST_F(SearchEndToEndTest, NewSearchSupersedesTheLoadingPage) {
  auto results = make<CSearchResultVector>();
  Follow(results);
  results->StartSearch(Query(u"q1"));
  auto q1 = Kept();
  // The first page of q1 has to be really under way before it is replaced, so that its started
  // event is among the three expected below.
  ASSERT_TRUE(WaitForEvents(1));
  auto q1_page = results->LoadMoreItemsAsync(10);  // replaces the first page of q1
  auto q1_second = Kept(q1);
  results->StartSearch(Query(u"q2"));
  auto q2 = Kept(q1_second);
  rig_.Settle();
  // q1's pages ended with nothing, raising nothing; q2 still loads.
  ASSERT_TRUE(rig_.PumpUntil([&] { return q1_page->Status() != platform::AsyncStatus::Started; }));
  EXPECT_EQ(q1_page->GetResults().Count, 0u);
  // Three starts and no completion: one for q1, one for the load that replaced it and one for q2.
  // The replacing load counts as a first page too, because no page of q1 had arrived yet.
  EXPECT_EQ(events_, (Texts{"started first", "started first", "started first"}));
  EXPECT_FALSE(results->HasMoreItems());
  // The single request left belongs to q2; those of the replaced pages are already gone from the
  // list.
  EXPECT_EQ(PendingRequests(), 1u);

  // The late q1 answer is dropped; q2's answer is shown.
  Answer(q1_second, Page{{u"late"}, 50});
  rig_.Settle();
  EXPECT_EQ(results->Size(), 0u);
  EXPECT_FALSE(results->HasMoreItems());
  Answer(q2, Page{{u"q2a"}, 1});
  ASSERT_TRUE(WaitForEvents(4));
  EXPECT_EQ(Logins(results), (Texts{"q2a"}));
  EXPECT_EQ(events_.back(), "completed first");
  EXPECT_EQ(PendingRequests(), 0u);
}

TEST_F(SearchEndToEndTest, StartAndCancelCyclesLeaveNothingBehind) {
  auto results = make<CSearchResultVector>();
  Follow(results);
  // Taken before the first search, so that threads started by the thousand loads and still running
  // at the end would raise the count.
  const std::size_t threads = ThreadCount();
  results->StartSearch(Query(u"x"));
  std::vector<Ref<CSearchResultVector::LoadOperation>> pages;
  // Each call replaces the load before it, and nothing is pumped in between. None of these pages
  // gets as far as raising its started event, which is why the event list is expected to be empty.
  for (int i = 0; i < 1000; ++i) pages.push_back(results->LoadMoreItemsAsync(10));
  // A null query cancels the load that is still running and starts no new one.
  results->StartSearch(nullptr);
  rig_.Settle();
  for (const auto& page : pages) {
    // A cancelled load finishes as Completed with a count of 0, so a caller waiting on it is
    // released without having to handle an error.
    ASSERT_EQ(page->Status(), platform::AsyncStatus::Completed);
    EXPECT_EQ(page->GetResults().Count, 0u);
  }
  EXPECT_EQ(PendingRequests(), 0u);
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(results->IsLoading());
  EXPECT_LE(ThreadCount(), threads);
}

TEST_F(SearchEndToEndTest, ExpiredRequestEndsItsPage) {
  auto results = make<CSearchResultVector>();
  Follow(results);
  results->StartSearch(Query(u"x"));
  auto record = Kept();
  ASSERT_EQ(PendingRequests(), 1u);
  // Moves the driver's clock past the lifetime of the request, so the test need not wait in real
  // time. The session never answers here.
  driver_.AdvanceClock(61000.0);
  ASSERT_TRUE(WaitForEvents(2));
  // An expired request ends the page without an error text, unlike the error codes above.
  EXPECT_EQ(events_[1], "completed first");
  EXPECT_EQ(PendingRequests(), 0u);
  EXPECT_FALSE(results->IsLoading());
}

// --- the control ---

class SearchControlTest : public SearchEndToEndTest {
 protected:
  // The height decides how many rows fit. Tests that click inside rows use 600, while the
  // scrolling test uses 200 so that ten rows overflow the view.
  void ShowControl(double height = 200) {
    control_ = make<UserSearchResultList>();
    driver_.SetWindowSize(400, height);
    driver_.SetContent(control_);
  }
  // The visual descendants of `root` of type T, in tree order.
  template <class T>
  std::vector<Ref<T>> All(const Ref<xaml::DependencyObject>& root) {
    std::vector<Ref<T>> out;
    // The visitor returns false for each element, so the search never stops at a match and walks
    // the whole tree. The matches are gathered on the way and the search's own result is not
    // needed.
    static_cast<void>(FindDescendant(root, [&](const Ref<xaml::DependencyObject>& e) {
      if (auto t = platform::as<T>(e)) out.push_back(t);
      return false;
    }));
    return out;
  }
  Ref<CSearchContactDataItem> Row(std::uint32_t i) {
    return platform::as<CSearchContactDataItem>(control_->Items()->GetAt(i));
  }
};

TEST_F(SearchControlTest, ItemsIsMadeOnceAndShownAgainAfterReset) {
  ShowControl();
  auto list = control_->mpSearchResultListControl;
  ASSERT_TRUE(list);
  ASSERT_TRUE(control_->translate);
  // The first call creates the result vector, binds it to the list and sets the list's animation
  // values; later calls return the same vector.
  auto items = control_->Items();
  EXPECT_EQ(control_->Items(), items);
  EXPECT_EQ(list->ItemsSource(), Ref<platform::Object>(items));
  EXPECT_TRUE(list->EnableHeightAnimation());
  EXPECT_EQ(list->AnimationMinHeight(), 55.0);
  EXPECT_EQ(list->AnimationMaxHeight(), 255.0);
  EXPECT_EQ(list->AlternateMinColor(), (xaml::Color{0xDC, 0xEE, 0xEE, 0xEE}));
  // Uses a value the control would not set itself. If a second Items call configured the list
  // again, 99 would go back to 255.
  list->AnimationMaxHeight(99);
  static_cast<void>(control_->Items());
  EXPECT_EQ(list->AnimationMaxHeight(), 99.0);  // configured once

  control_->Reset();
  // Reset gives the list a different source that is not null, and keeps the vector. The next Items
  // call binds that same vector again.
  EXPECT_NE(list->ItemsSource(), Ref<platform::Object>(items));
  ASSERT_TRUE(list->ItemsSource());
  EXPECT_EQ(control_->Items(), items);
  EXPECT_EQ(list->ItemsSource(), Ref<platform::Object>(items));
}

TEST_F(SearchControlTest, RowButtonsSelectionAndRemoval) {
  Serve([](std::int32_t) { return Page{{u"a", u"b"}, 2}; });
  ShowControl(600);
  std::vector<Ref<CAddContactEventArgs>> added;
  std::vector<Ref<CContactSelectionArgs>> selected;
  control_->AddContactClicked.add([&](auto, const Ref<CAddContactEventArgs>& e) { added.push_back(e); });
  control_->ContactSelected.add([&](auto, const Ref<CContactSelectionArgs>& e) { selected.push_back(e); });
  control_->Items()->StartSearch(Query(u"x"));
  // Rows arrive before their visuals do, so the wait also asks for the view item, in which the
  // buttons are looked up.
  ASSERT_TRUE(rig_.PumpUntil([&] { return control_->Items()->Size() == 2 && Row(0)->ViewItem(); }));
  driver_.RunIdle();

  auto row = Row(0);
  auto buttons = All<controls::Button>(row->ViewItem());
  ASSERT_EQ(buttons.size(), 2u);  // info, then add
  // With a chosen group: the event carries the row's values.
  ASSERT_TRUE(row->Group());
  row->AuthMessage(u"Hello");
  driver_.Click(buttons[1]);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->Contact(), row->Contact());
  EXPECT_EQ(added[0]->Group(), row->Group()->Group());
  EXPECT_EQ(added[0]->AuthMessage(), u"Hello");
  EXPECT_EQ(added[0]->FriendlyName(), u"Nick of a");
  // Without one: nothing.
  row->GroupItems(make<CSearchContactDataItem::GroupList>());
  driver_.Click(buttons[1]);
  EXPECT_EQ(added.size(), 1u);

  // The info button opens the contact's profile.
  Ref<platform::Object> parameter;
  rig_.Gui().GetActivePages()->GetRootFrame()->Navigated.add(
      [&](auto, const Ref<xaml::navigation::NavigationEventArgs>& e) { parameter = e->Parameter(); });
  driver_.Click(buttons[0]);
  EXPECT_EQ(rig_.Page(), "GUI.ContactInfoPage");
  auto ref = platform::as<ContactRef>(parameter);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->Contact(), row->Contact());

  // Selection and deselection.
  auto list = control_->mpSearchResultListControl;
  // Deselecting raises the same event with a null contact, so a listener has to accept null as
  // "nothing selected".
  list->SelectItem(Row(1));
  list->DeselectItem(Row(1));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0]->Contact(), Ref<platform::Object>(Row(1)->Contact()));
  EXPECT_FALSE(selected[1]->Contact());

  // A contact removed anywhere empties the results.
  auto removed = make<CRemoveContactArgs>();
  removed->Contact(Row(0)->Contact());
  // Raised on the notification manager and not on the control, as a removal made elsewhere in the
  // program would be. One removed contact clears both rows.
  rig_.Gui().GetNotificationManager()->RemoveContact.invoke(nullptr, removed);
  EXPECT_EQ(control_->Items()->Size(), 0u);
}

TEST_F(SearchControlTest, GroupSelectorKeepsAGroup) {
  Serve([](std::int32_t) { return Page{{u"a"}, 1}; });
  ShowControl(600);
  control_->Items()->StartSearch(Query(u"x"));
  ASSERT_TRUE(rig_.PumpUntil([&] { return control_->Items()->Size() == 1 && Row(0)->ViewItem(); }));
  driver_.RunIdle();
  auto boxes = All<controls::ComboBox>(Row(0)->ViewItem());
  ASSERT_EQ(boxes.size(), 1u);
  auto box = boxes[0];
  ASSERT_GT(box->ItemCount(), 0u);
  // No one has chosen yet; index 0 comes from the row through the binding. The two checks that
  // follow change the value from each side in turn.
  EXPECT_EQ(box->SelectedIndex(), 0);  // bound to the row's choice
  // The user's choice is the row's, and the row's choice the selector's.
  ASSERT_EQ(box->ItemCount(), 2u);
  box->SelectedIndex(1);
  ASSERT_TRUE(Row(0)->Group());
  EXPECT_EQ(Ref<platform::Object>(Row(0)->Group()), box->ItemAt(1));
  Row(0)->GroupIndex(platform::box<std::int32_t>(0));
  EXPECT_EQ(box->SelectedIndex(), 0);
  auto entry = box->ItemAt(0);
  // Calls the handler directly with chosen argument lists. It selects index 0 only when exactly
  // one item was removed and none was added; in the other combinations the index stays at -1.
  struct Case {
    std::vector<Ref<platform::Object>> removed, added;
    std::int32_t index;
  };
  const Case cases[] = {
      {{entry}, {}, 0},         // cleared: the first group again
      {{}, {entry}, -1},        // a selection made: left alone
      {{entry, entry}, {}, -1}, // several removed: left alone
  };
  for (const Case& c : cases) {
    box->SelectedIndex(-1);
    control_->OnComboBoxSelectionChanged(box, make<controls::SelectionChangedEventArgs>(c.removed, c.added));
    EXPECT_EQ(box->SelectedIndex(), c.index);
  }
}

TEST_F(SearchControlTest, ScrollingLoadsTheNextPage) {
  Serve([](std::int32_t position) {
    std::vector<std::u16string> logins;
    // Logins must differ between pages, since repeated contacts add no rows. Position 0 gives u00
    // to u09 and position 10 gives u10 to u19.
    for (int i = 0; i < 10; ++i) logins.push_back(u"u" + std::u16string(1, static_cast<char16_t>(u'0' + position / 10)) +
                                                    std::u16string(1, static_cast<char16_t>(u'0' + i)));
    return Page{logins, 30};
  });
  ShowControl(200);
  control_->Items()->StartSearch(Query(u"x"));
  ASSERT_TRUE(rig_.PumpUntil([&] { return control_->Items()->Size() == 10; }));
  rig_.Settle();
  driver_.RunIdle();
  // Checked after settling and idling, so that a load started too early would have shown up. With
  // 10 of 30 rows the list has more to fetch, yet it waits for scrolling.
  EXPECT_EQ(Positions(), (std::vector<std::int32_t>{0}));
  auto viewer = control_->mpSearchResultListControl->VerticalScrollViewer();
  ASSERT_TRUE(viewer);
  viewer->ScrollToVerticalOffset(viewer->ScrollableHeight());
  ASSERT_TRUE(rig_.PumpUntil([&] {
    // Idle work runs inside the wait because the list needs layout passes to notice the new
    // offset. The size test is "at least 20", as a third page may follow before the wait ends.
    driver_.RunIdle();
    return control_->Items()->Size() >= 20;
  }));
  EXPECT_EQ(Positions()[1], 10);
}

TEST_F(SearchControlTest, KeyboardHiddenPutsTheListBack) {
  ShowControl(200);
  static_cast<void>(control_->Items());
  auto viewer = control_->mpSearchResultListControl->VerticalScrollViewer();
  ASSERT_TRUE(viewer);
  // Shifts the list as if it had been moved up for the keyboard. Showing the keyboard leaves the
  // shift alone; hiding it sets the shift and the scroll offset to 0.
  control_->translate->Y(-120);
  rig_.Gui().GetNotificationManager()->RaiseKeyboardShowed(true, 300);
  EXPECT_EQ(control_->translate->Y(), -120);
  rig_.Gui().GetNotificationManager()->RaiseKeyboardShowed(false, 0);
  EXPECT_EQ(control_->translate->Y(), 0);
  EXPECT_EQ(viewer->VerticalOffset(), 0);
}

}  // namespace
}  // namespace search_end_to_end_test

namespace search_end_to_end_test {
namespace {

// The product network's add-contact form on the same rig: its search
// reaches the session through the real dispatchers and the answer fills
// its list; adding a found contact reaches the session as an add.
TEST_F(SearchEndToEndTest, FormSearchesThroughTheSessionAndAddsAFoundContact) {
  // Adding a contact ends with a navigation to this page, which the last check expects, so the
  // type must be registered beforehand.
  xaml::TypeActivator::Register(u"GUI.MainPage", [] { return make<controls::Page>(); });
  Serve([](std::int32_t) { return Page{{u"neo", u"trinity"}, 2}; });
  auto form = make<AddContactBlockVelkin>();
  form->IM(account_);
  auto countries = make<CCountryData>();
  auto germany = make<CCountryItem>();
  germany->Name(u"Germany");
  germany->Alpha2Code(u"de");
  germany->PhoneCodeSimple(u"49");
  countries->Add(germany);
  form->CountryData()->Collection(countries);
  form->mpSelectCountry->SelectedIndex(0);
  form->mpNick->Text(u" neo ");
  driver_.Click(form->mpSearchContactButton);
  auto results = form->mpUserSearchResultList->Items();
  // Waits for the visible button content as well as the rows, since the form shows it again when
  // the search has ended.
  ASSERT_TRUE(rig_.PumpUntil([&] {
    return results->Size() == 2 && form->SearchButtonInner()->Visibility() == xaml::Visibility::Visible;
  }));
  EXPECT_EQ(Logins(results), (Texts{"neo", "trinity"}));
  EXPECT_EQ(Positions(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(form->mpErrorText->Visibility(), xaml::Visibility::Collapsed);

  auto row = platform::as<CSearchContactDataItem>(results->GetAt(0));
  Ref<CGroup> friends;
  // Picks the group by its displayed name through the row's own choices, so the group object is
  // one the row would really offer. A row without group items ends the loop at once and fails the
  // assertion below.
  for (std::uint32_t i = 0; row->GroupItems() && i < row->GroupItems()->Size(); ++i) {
    auto choice = platform::as<CGroupDataSource>(row->GroupItems()->GetAt(i));
    if (choice && choice->Name() == u"Friends") friends = choice->Group();
  }
  ASSERT_TRUE(friends);
  auto add = make<CAddContactEventArgs>();
  add->Contact(row->Contact());
  add->Group(friends);
  add->AuthMessage(u"Hi");
  add->FriendlyName(u"Neo");
  const auto before = rig_.SessionLog(session_).size();
  // Raises the list's event directly, so the test covers what the form does with it and needs no
  // row visuals.
  form->mpUserSearchResultList->AddContactClicked.invoke(nullptr, add);
  Texts adds;
  ASSERT_TRUE(rig_.PumpUntil([&] {
    adds.clear();
    // Reads the whole log again on each pass, which is why adds is cleared first; otherwise a line
    // could be collected twice. The rfind call at position 0 is a prefix test.
    for (const auto& line : rig_.SessionLog(session_, 0)) {
      if (line.rfind("AddContact:", 0) == 0) adds.push_back(line);
    }
    return !adds.empty();
  }));
  EXPECT_GT(rig_.SessionLog(session_).size(), before);
  // The fields are the login, group, authorisation message and friendly name, so a mix-up between
  // them would show here.
  EXPECT_EQ(adds, (Texts{"AddContact:neo:Friends:Hi:Neo"}));
  // The account's contact tree holds the very object the search row showed, not a second contact
  // with the same login.
  EXPECT_EQ(account_->GetContacts()->FindContact(u"neo"), row->Contact());
  EXPECT_EQ(rig_.Page(), "GUI.MainPage");
}

// The second network's form: its query reaches the Tazu session through the
// real dispatchers and the answer fills its list.
TEST_F(SearchEndToEndTest, TazuFormSearchesThroughItsSession) {
  rig_.AddTazuAccount(u"123");
  auto tazu_session = rig_.Session(u"123", u"tazu");
  ASSERT_TRUE(tazu_session);
  rig_.ReportContactList(tazu_session);
  auto tazu = rig_.Gui().GetIMContainer()->FindIMByLogin(u"123", u"tazu");
  ASSERT_TRUE(tazu);
  session_ = tazu_session;  // the session that answers the searches
  Serve([](std::int32_t) { return Page{{u"501", u"502", u"503"}, 3}; });
  auto form = make<AddContactBlock>();
  form->IM(tazu);
  auto countries = make<CCountryData>();
  auto latvia = make<CCountryItem>();
  latvia->Name(u"Latvia");
  latvia->Alpha2Code(u"lv");
  latvia->PhoneCodeSimple(u"371");
  countries->Add(latvia);
  form->CountryData()->Collection(countries);
  form->mpSelectCountry->SelectedIndex(0);
  // The third age entry is expected to reach the query as a minimum age of 18.
  form->mpSelectAge->SelectedIndex(2);
  driver_.Click(form->mpSearchContactButton);
  auto results = form->mpUserSearchResultList->Items();
  ASSERT_TRUE(rig_.PumpUntil([&] {
    return results->Size() == 3 && form->SearchButtonInner()->Visibility() == xaml::Visibility::Visible;
  }));
  EXPECT_EQ(Logins(results), (Texts{"501", "502", "503"}));
  EXPECT_EQ(Positions(), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(platform::unbox<std::int32_t>(results->Query()->GetValue(u"usersearch_age_min")), 18);
  // The country travels as its two-letter code "lv", not as the displayed name or the phone code.
  EXPECT_EQ(results->Query()->GetValue(u"usersearch_country")->ToString(), u"lv");
  EXPECT_EQ(PendingRequests(), 0u);
}

}  // namespace
}  // namespace search_end_to_end_test
