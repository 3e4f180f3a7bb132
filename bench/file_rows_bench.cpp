// links: GUI_chat GUI_main GUI_contactlist GUI_Controls GUI_app GUI_login GUI_files platform_xaml platform_storage
// The chat's file rows on a laid-out history control (the views of the
// program's package).
//
// FileRowProgressRatio: 1,000 progress answers of the core routed to the
// download of a shown file row (its progress bar and texts follow each one,
// then one layout pass) against the same 1,000 routed to a bare download
// request that no row follows. Counters: both times (the best of several
// alternating rounds) and `ratio` = row / bare (goal at most 20: what a row
// adds to an answer is its notices and the texts its template reads again,
// never work that grows with the answers already taken).
//
// ImageRowsPreviewRequests: 500 picture rows without their previews are
// read into the history and scrolled through row by row from the top to the
// end and back, every row coming into view at least twice; the rows ask the
// core for their previews, which never answers. Counters:
// `image_requests`, the image requests posted (goal at most 500: one per
// row, however often it is shown), and `ratio` of that reading and
// scrolling against the same steps through the same 500 rows with their
// previews at hand, which ask for nothing (goal at most 2: asking costs
// little beside showing the rows). A check run (scripts/bench.sh --check)
// reads 100 rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "GUI/app/app.h"
#include "GUI/app/gui_request.h"
#include "GUI/chat/history_control.h"
#include "GUI/chat/history_item_kinds.h"
#include "GUI/chat/history_messages_list.h"
#include "GUI/files/file_requests.h"
#include "GUI/login/login_data.h"
#include "GUI/model/base_im.h"
#include "GUI/model/contact.h"
#include "bench/bench_check.h"
#include "platform/core/box.h"
#include "platform/storage/downloads_folder.h"
#include "platform/storage/random_access_stream.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "tests/support/gui/fake_gui_dispatcher.h"
#include "tests/support/gui/history_records.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::make;
using platform::Ref;
using platform::String;
using SteadyClock = std::chrono::steady_clock;
using Container = Ref<GUI::CValueContainer>;

constexpr int kAnswers = 1000;
constexpr int kImageRows = 500;
constexpr std::int32_t kTypeDownload = 6;

double Seconds(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

platform::Guid Id(std::uint32_t n) {
  platform::Guid g;
  g.Data1 = 0xbe7c0000u + n;
  g.Data4[7] = static_cast<std::uint8_t>(n);
  return g;
}

// An account and its contact (made by each benchmark: a process-wide one
// would outlive the platform's timers).
struct Chat {
  Ref<GUI::CBaseIM> account = [] {
    auto login = make<GUI::CVelkinLoginData>();
    login->Login(u"me@velkin.net");
    return Ref<GUI::CBaseIM>(make<GUI::CVelkinIM>(login));
  }();
  Ref<GUI::CContact> contact = [this] {
    auto c = account->CreateContact();
    c->Login(u"you@velkin.net");
    return c;
  }();
};

std::vector<Container> ProgressAnswers(const platform::Guid& id) {
  std::vector<Container> answers;
  for (int i = 0; i < kAnswers; ++i) {
    auto answer = make<GUI::CValueContainer>();
    answer->SetValue(GUI::kGuiRequestId, platform::box(id));
    answer->SetValue(GUI::kGuiRequestProgress, platform::box(static_cast<double>(i) * 100.0 / kAnswers));
    answers.push_back(answer);
  }
  return answers;
}

// The records of `count` finished inbound pictures of the file service,
// each with a preview id; with `previews` they hold their preview too.
Ref<GUI::CObjectsCustomList> Records(int count, bool previews) {
  auto list = make<GUI::CObjectsCustomList>();
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    auto record = velkin_test::HistoryRecord(
        {.message_id = i, .type = kTypeDownload, .simple_text = u"https://files.example/get/x"},
        {{u"operation_contact_download_file_name", platform::box(String(u"picture.jpg"))},
         {u"operation_contact_upload_type", platform::box<std::int32_t>(1)},
         {u"operation_contact_upload_file_size", platform::box<std::int64_t>(250000)},
         {u"operation_contact_upload_file_id", platform::box(Id(n))},
         {u"operation_contact_upload_file_preview_id", platform::box(Id(100000 + n))},
         {u"message_state", platform::box<std::int64_t>(4)}});
    if (previews) {
      record->SetValue(u"operation_contact_upload_file_preview",
                       make<platform::storage::InMemoryRandomAccessStream>(std::vector<std::uint8_t>(64, 7)));
    }
    list->Add(record);
  }
  return list;
}

void FileRowProgressRatio(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  velkin_test::ScopedGuiDispatcher gui;
  auto app = make<GUI::App>(nullptr);
  velkin_test::TempFolder downloads;
  platform::storage::DownloadsFolder::SetPath(downloads.Path());
  driver.SetWindowSize(800, 600);
  Chat chat;
  auto& list = *gui->GetRequestList();

  // The shown row, downloading.
  auto control = make<GUI::HistoryControl>();
  driver.SetContent(control);
  auto rows = make<GUI::CHistoryMessagesList>();
  rows->AddRecord(velkin_test::HistoryRecord(
                      {.message_id = 1, .type = kTypeDownload, .simple_text = u"https://files.example/get/x"},
                      {{u"operation_contact_download_file_name", platform::box(String(u"report.pdf"))},
                       {u"operation_contact_upload_file_size", platform::box<std::int64_t>(5000000)},
                       {u"operation_contact_upload_file_id", platform::box(Id(1))},
                       {u"message_state", platform::box<std::int64_t>(0)}}),
                  chat.contact);
  control->InsertHistory(rows);
  driver.RunIdle();
  auto row = platform::as<GUI::CFileSharingMessageDataItem>(control->Rows()->GetAt(0));
  row->Start();
  driver.RunIdle();
  // The bare request, followed by nothing.
  auto bare = make<GUI::CDownloadFileRequest>(Id(2));
  bare->Contact = platform::WeakRef<GUI::CContact>(chat.contact);
  bare->FileId = Id(2);
  GUI::SendGuiRequest(list, bare, &gui->root);
  const bool ready = row && row->MessageState() == 1 && list.Find(Id(1)) && list.Find(Id(2));

  const auto row_answers = ProgressAnswers(Id(1));
  const auto bare_answers = ProgressAnswers(Id(2));
  double row_s = 0, bare_s = 0;
  for (auto _ : state) {
    if (!ready) {
      state.SkipWithError("the row did not start its download");
      break;
    }
    for (int round = 0; round < 5; ++round) {
      auto start = SteadyClock::now();
      for (const auto& answer : row_answers) GUI::RouteGuiRequestResult(list, answer);
      driver.RunIdle();
      const double r = Seconds(start);
      start = SteadyClock::now();
      for (const auto& answer : bare_answers) GUI::RouteGuiRequestResult(list, answer);
      driver.RunIdle();
      const double b = Seconds(start);
      if (round == 0 || r < row_s) row_s = r;
      if (round == 0 || b < bare_s) bare_s = b;
    }
    benchmark::DoNotOptimize(row->ProgressValue());
  }
  driver.SetContent(nullptr);
  driver.RunIdle();
  platform::storage::DownloadsFolder::SetPath({});
  state.counters["row_1000_ms"] = row_s * 1e3;
  state.counters["bare_1000_ms"] = bare_s * 1e3;
  state.counters["ratio"] = bare_s > 0 ? row_s / bare_s : 0;
  state.counters["goal_max_ratio"] = 20;
}
BENCHMARK(FileRowProgressRatio)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads `records` into a shown history control and scrolls through it row
// by row (every fifth row brought into view, from the first to the last and
// back, `passes` times); the seconds it took.
double ReadAndScroll(platform::xaml::testing::XamlTestDriver& driver, const Chat& chat,
                     const Ref<GUI::CObjectsCustomList>& records, int passes) {
  auto control = make<GUI::HistoryControl>();
  driver.SetContent(control);
  const auto start = SteadyClock::now();
  auto rows = make<GUI::CHistoryMessagesList>();
  rows->AddRecords(records, chat.contact);
  control->InsertHistory(rows);
  driver.RunIdle();
  const auto& shown = control->Rows();
  const int count = shown ? static_cast<int>(shown->Size()) : 0;
  auto show = [&](int i) {
    control->mpMessagesList->ScrollIntoView(shown->GetAt(static_cast<std::uint32_t>(i)));
    driver.RunIdle();
  };
  for (int pass = 0; pass < passes && count > 0; ++pass) {
    for (int i = 0; i < count; i += 5) show(i);
    show(count - 1);
    for (int i = count - 1; i >= 0; i -= 5) show(i);
    show(0);
  }
  const double spent = Seconds(start);
  driver.SetContent(nullptr);
  driver.RunIdle();
  return spent;
}

// The image requests that reached the core.
std::size_t ImageRequests(const velkin_test::RecordingRootDispatcher& root) {
  std::size_t asked = 0;
  for (const auto& request : root.Of("OnGuiRequest")) {
    auto type = platform::try_unbox<String>(request ? request->GetValue(GUI::kGuiRequestType) : nullptr);
    if (type && type->View() == std::u16string_view(GUI::kFileRequestTypeImage)) ++asked;
  }
  return asked;
}

void ImageRowsPreviewRequests(benchmark::State& state) {
  platform::xaml::testing::XamlTestDriver driver;
  velkin_test::ScopedGuiDispatcher gui;
  auto app = make<GUI::App>(nullptr);
  driver.SetWindowSize(800, 600);
  Chat chat;
  const int count = velkin_bench::CheckRun() ? 100 : kImageRows;
  const int rounds = velkin_bench::CheckRun() ? 1 : 2;
  const auto without = Records(count, false);
  const auto with = Records(count, true);
  double without_s = 0, with_s = 0;
  std::size_t image_requests = 0;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      gui->root.calls.clear();
      const double w = ReadAndScroll(driver, chat, without, 1);
      gui->root.RunPosted();
      image_requests = std::max(image_requests, ImageRequests(gui->root));
      const double p = ReadAndScroll(driver, chat, with, 1);
      if (round == 0 || w < without_s) without_s = w;
      if (round == 0 || p < with_s) with_s = p;
    }
  }
  state.counters["rows"] = count;
  state.counters["without_previews_ms"] = without_s * 1e3;
  state.counters["with_previews_ms"] = with_s * 1e3;
  state.counters["ratio"] = with_s > 0 ? without_s / with_s : 0;
  state.counters["goal_max_ratio"] = 2;
  state.counters["image_requests"] = static_cast<double>(image_requests);
  state.counters["goal_max_image_requests"] = count;
}
BENCHMARK(ImageRowsPreviewRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
