/*
 * Checks the wrapper that makes a remote and a local render for a panel, places them, switches
 * their streams on and releases them. That work is posted to the UI dispatcher, and the test
 * thread plays the UI thread: nothing posted happens until a test calls RunUntilIdle. Fake renders
 * write what they are asked to a shared journal, which the tests compare by content and order. The
 * render creator, the package root and the registered call objects are process-wide, so the
 * fixture sets them up before a test and puts them back after it.
 */
#include "core/p2p/video_render.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/p2p/call_system_objects.h"
#include "core/p2p/voip_factory.h"
#include "platform/resources/package_root.h"
#include "tests/support/fake_voip.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using velkin_test::FakeVideoRender;
using velkin_test::FakeVoipJournal;

constexpr const char16_t* kPictureUri = u"ms-appx:///../Resources/Calling/background.png";

class VideoRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatcher = platform::ui::CoreDispatcher::Create();
    journal = std::make_shared<FakeVoipJournal>();
    // The creator holds its own reference to the journal, so renders released late can still write
    // to it. Tests empty the journal with Clear and must not replace it, or the renders would go
    // on writing to the old one.
    previous = p2p::SetVideoRenderCreator([j = journal](const platform::Ref<platform::Object>& panel) {
      return new FakeVideoRender(panel, j);
    });
    panel = platform::make<platform::xaml::controls::SwapChainBackgroundPanel>();
    // The folder exists but holds no picture; a test that wants one writes it itself.
    std::filesystem::create_directories(Package() / "Resources" / "Calling");
    platform::resources::SetPackageRoot(Package());
    // This list is static and may still hold entries from an earlier test.
    FakeVideoRender::ReleaseThreads().Clear();
  }
  void TearDown() override {
    // The order matters: dropping the registered provider may let go of the last wrapper, which
    // queues the release of its renders, and the dispatcher then has to run to carry that out.
    p2p::CallSystemObjects::ResetForTest();
    dispatcher->RunUntilIdle();  // releases the renders of the test's wrappers
    p2p::SetVideoRenderCreator(previous);
    platform::resources::SetPackageRoot({});
  }

  // A subfolder of the temporary folder, so that there is a place above the package root for a
  // picture that must not be found.
  std::filesystem::path Package() const { return root.Path() / "package"; }

  // The picture under `folder` (the package root, or any other).
  void WritePicture(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "Resources" / "Calling");
    std::ofstream out(folder / "Resources" / "Calling" / "background.png", std::ios::binary);
    const auto bytes = PictureBytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // The picture: a 2 x 1 PNG made of hand-written chunks.
  static std::vector<std::uint8_t> PictureBytes();

  // waitMs limits how long a getter waits for creation to end. The ready callback counts into the
  // fixture, so the fixture must outlive the dispatcher's work.
  std::shared_ptr<p2p::CVideoRenderImpl> Make(std::uint32_t waitMs = 2000) {
    p2p::CVideoRenderImpl::Options options;
    options.dispatcher = dispatcher;
    options.readyWaitMs = waitMs;
    return p2p::CVideoRenderImpl::Create(panel, platform::String(kPictureUri), [this] { ++readyCalls; }, options);
  }

  velkin_test::TempFolder root;
  platform::Ref<platform::ui::CoreDispatcher> dispatcher;
  std::shared_ptr<FakeVoipJournal> journal;
  p2p::VideoRenderCreator previous;
  platform::Ref<platform::xaml::controls::SwapChainBackgroundPanel> panel;
  int readyCalls = 0;
};

std::vector<std::uint8_t> VideoRenderTest::PictureBytes() {
  // Signature; IHDR 2 x 1, depth 8, RGBA; IDAT with a zlib stream holding
  // one stored block (filter byte 0, then ff0000ff 0000ffff) and its
  // Adler-32; IEND. Each chunk ends with its CRC-32.
  return velkin_test::Hex(
      "89504e470d0a1a0a"
      "0000000d" "49484452" "00000002" "00000001" "08" "06" "00" "00" "00" "f4227f8a"
      "00000014" "49444154" "7801" "01" "0900" "f6ff" "00" "ff0000ff" "0000ffff" "0ff903fd" "a62e7051"
      "00000000" "49454e44" "ae426082");
}

TEST_F(VideoRenderTest, NullPanelThrowsTheSystemsText) {
  try {
    p2p::CVideoRenderImpl::Create(nullptr, platform::String(kPictureUri), nullptr);
    // Reached when Create returns normally. An exception of another type would pass the handler
    // below and fail the test as well.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Windows::UI::Xaml::Controls::SwapChainBackgroundPanel^ == nullptr");
  }
}

TEST_F(VideoRenderTest, RendersAreEmptyUntilCreationEndsAfterTheWait) {
  auto wrapper = Make(30);
  // Taken after Make, so the time spent there cannot stand in for the getter's wait. Only a lower
  // bound is checked, which a slow machine cannot break.
  const auto start = std::chrono::steady_clock::now();
  // Creation is queued for this same thread, so it cannot end while the getter waits; after 30 ms
  // the getter gives up and returns an empty render.
  EXPECT_FALSE(wrapper->GetRemoteRender());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(wrapper->GetLocalRender());
  EXPECT_EQ(readyCalls, 0);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(readyCalls, 1);
  EXPECT_TRUE(wrapper->GetRemoteRender());
  EXPECT_TRUE(wrapper->GetLocalRender());
}

TEST_F(VideoRenderTest, CreationShowsTheStillPictureAndKeepsBothRendersOff) {
  WritePicture(Package());
  auto wrapper = Make();
  dispatcher->RunUntilIdle();
  ASSERT_TRUE(wrapper->IsReady());
  // The picture is shown before the child render is made; then both renders get the full rectangle
  // with their streams off. 2x1 is the size of the test picture.
  const std::vector<std::string> expected = {
      "render.SetObserver(observer)",
      "render.Start()",
      "render.CreateBitmap()",
      "bitmap.SetImage(2x1)",
      "bitmap.SetRect(0,0,1,1)",
      "bitmap.SetVisible(1)",
      "render.CreateChild()",
      "child.SetObserver(observer)",
      "child.Start()",
      "render.SetRect(0,0,1,1)",
      "render.SetStreamEnabled(0)",
      "child.SetRect(0,0,1,1)",
      "child.SetStreamEnabled(0)",
  };
  EXPECT_EQ(journal->Entries(), expected);

  // A size report with a zero side switches nothing on; a real size does,
  // through the UI thread.
  journal->Clear();
  // Plain pointers suffice because the wrapper keeps both renders alive to the end of the test.
  auto* remote = static_cast<FakeVideoRender*>(wrapper->GetRemoteRender().get());
  auto* local = static_cast<FakeVideoRender*>(wrapper->GetLocalRender().get());
  remote->RaiseStreamSize(0, 480);
  // RunUntilIdle returns how many tasks it ran, so 0 means the report posted nothing at all.
  EXPECT_EQ(dispatcher->RunUntilIdle(), 0u);
  remote->RaiseStreamSize(640, 480);
  // Still empty because the switch has been posted but not run: the reporting thread does not
  // touch the render itself.
  EXPECT_TRUE(journal->Entries().empty());
  dispatcher->RunUntilIdle();
  local->RaiseStreamSize(320, 240);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(journal->Entries(),
            (std::vector<std::string>{"render.SetStreamEnabled(1)", "child.SetStreamEnabled(1)"}));
}

// The screen's address climbs above the package root; a picture there is
// never read: the address means the package's own Resources folder.
TEST_F(VideoRenderTest, MissingOrDamagedPictureLeavesTheRendersWithoutOne) {
  WritePicture(root.Path());  // beside the package, where ".." would lead
  // The pass without a file must come first, since the damaged file written in the second stays in
  // place.
  for (bool damaged : {false, true}) {
    journal->Clear();
    if (damaged) {
      std::ofstream(Package() / "Resources" / "Calling" / "background.png") << "not a picture";
    }
    auto wrapper = Make();
    dispatcher->RunUntilIdle();
    EXPECT_TRUE(wrapper->GetRemoteRender()) << damaged;
    // Filtered by name because the wrapper of the first pass releases its renders during the
    // second, and those lines land in the same journal.
    EXPECT_TRUE(journal->With("bitmap.").empty()) << damaged;
    EXPECT_TRUE(journal->With("render.CreateBitmap").empty()) << damaged;
  }
}

TEST_F(VideoRenderTest, PreviewRectangleIsPlacedOnlyOnASizedPanel) {
  auto wrapper = Make();
  dispatcher->RunUntilIdle();
  journal->Clear();

  const p2p::PreviewRect kept{10, 20, 100, 50};
  wrapper->SetLocalPreviewRect(kept);
  EXPECT_EQ(dispatcher->RunUntilIdle(), 0u);  // zero-width panel: nothing posted
  // The getter returns the rectangle last set, even though it was not applied.
  EXPECT_EQ(wrapper->GetLocalPreviewRect(), kept);

  panel->ActualWidth(200);
  panel->ActualHeight(100);
  // The rectangle is x, y, width and height in panel units, while the render takes edges as
  // fractions: left 20/200 = 0.1, top 10/100 = 0.1, right (20+100)/200 = 0.6, bottom (10+50)/100 =
  // 0.6.
  wrapper->SetLocalPreviewRect({20, 10, 100, 50});
  // One task does both the placing and the redraw, and sizing the panel posted nothing of its own.
  EXPECT_EQ(dispatcher->RunUntilIdle(), 1u);
  EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"child.SetRect(0.1,0.1,0.6,0.6)", "render.Redraw()"}));
  EXPECT_EQ(wrapper->GetLocalPreviewRect(), (p2p::PreviewRect{20, 10, 100, 50}));

  journal->Clear();
  wrapper->ShowRemoteFullPanel();
  dispatcher->RunUntilIdle();
  EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"render.SetRect(0,0,1,1)", "render.Redraw()"}));
}

// The last owner goes on another thread (the root thread): the renders are
// released only when the UI thread runs, and there.
TEST_F(VideoRenderTest, RendersAreReleasedOnTheUiThread) {
  const int live = FakeVideoRender::Live();
  auto wrapper = Make();
  dispatcher->RunUntilIdle();
  EXPECT_EQ(FakeVideoRender::Live(), live + 2);
  journal->Clear();
  // Moving the wrapper into the thread makes that thread the last owner; join ensures the
  // destruction is over before the journal is read.
  std::thread([w = std::move(wrapper)]() mutable { w.reset(); }).join();
  // The observers are taken off at once on the destroying thread, child first, while both renders
  // are still alive.
  EXPECT_EQ(journal->Entries(), (std::vector<std::string>{"child.SetObserver(null)", "render.SetObserver(null)"}));
  EXPECT_EQ(FakeVideoRender::Live(), live + 2);
  dispatcher->RunUntilIdle();
  EXPECT_EQ(FakeVideoRender::Live(), live);
  const auto threads = FakeVideoRender::ReleaseThreads().Get();
  ASSERT_EQ(threads.size(), 2u);
  // The test thread ran the dispatcher, so its id stands for the UI thread here.
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(journal->With("child.Release").size(), 1u);
  EXPECT_EQ(journal->With("render.Release").size(), 1u);
}

TEST_F(VideoRenderTest, NoRenderProviderBeforeACallScreenRegistersOne) {
  // The registry is process-wide; resetting it first makes the empty provider below independent of
  // earlier tests.
  p2p::CallSystemObjects::ResetForTest();
  EXPECT_FALSE(p2p::CallSystemObjects::GetRenderProvider());
  auto wrapper = Make();
  p2p::CallSystemObjects::RegisterRenderProvider(wrapper);
  EXPECT_EQ(p2p::CallSystemObjects::GetRenderProvider(), wrapper);
  p2p::CallSystemObjects::SetDispatcher(dispatcher);
  EXPECT_EQ(p2p::CallSystemObjects::GetDispatcher(), dispatcher);
  EXPECT_EQ(p2p::CallSystemObjects::LibraryObjects().dispatcher.get(), dispatcher.get());
}

}  // namespace
