// The renderer over the in-memory render module: slots, fitting as the
// module asks for it, stream sizes, bitmaps and stopping with a frame in
// flight.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vexa/call/video_render.h"
#include "vexa/media/render/memory_render_module.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/media/video/video_log.h"

namespace voip {
namespace {

// A renderer released (forced) at the end of the test.
struct RenderHolder {
  // Stays null when Create fails, so the destructor has to check it.
  VoIP_VideoRender* render = nullptr;
  // The forced release ends the renderer whatever its count, so a test that stops early at a
  // failed ASSERT, or with a child still holding a reference, leaves nothing behind.
  ~RenderHolder() {
    if (render != nullptr) render->Release(true);
  }
};

// Both casts rest on the maker installed in SetUp: its modules are MemoryRenderModule objects.
// With another maker in place the dynamic_cast would give null. The pointer is borrowed from the
// renderer and must not be used after the renderers sharing the module are gone.
MemoryRenderModule* MemoryOf(IVoIP_VideoRender* render) {
  return dynamic_cast<MemoryRenderModule*>(static_cast<VoIP_VideoRender*>(render)->Module());
}

// One value fills the Y, U and V planes, which makes an even mid grey. The tests look at sizes and
// placement, not at content, but the length has to be right because PutFrame refuses a buffer
// shorter than its picture.
std::vector<std::uint8_t> Picture(int width, int height) {
  return std::vector<std::uint8_t>(I420Size(width, height), 0x80);
}

// Makes renderers whose module knows an 800 x 600 window from the start.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setter hands back the maker it replaces, which TearDown puts back. A test may therefore
    // install makers of its own and ignore what the setter returns.
    previous_ = SetRenderModuleMaker([](const platform::Ref<platform::Object>& panel) {
      auto module = std::make_unique<MemoryRenderModule>(panel);
      module->SetRenderSize(800, 600);
      return module;
    });
  }
  void TearDown() override { SetRenderModuleMaker(previous_); }

  // The holder joins the vector before Create runs, so the renderer has an owner as soon as it
  // exists. The result may be null, and the caller still does not release it.
  VoIP_VideoRender* Make() {
    holder_.emplace_back(std::make_unique<RenderHolder>());
    holder_.back()->render = VoIP_VideoRender::Create({});
    return holder_.back()->render;
  }

  RenderModuleMaker previous_;
  // Holders sit behind unique_ptr because a growing vector may copy its elements and destroy the
  // old ones. A RenderHolder stored by value would then release its renderer in the middle of a
  // test.
  std::vector<std::unique_ptr<RenderHolder>> holder_;
};

// The first four floats of a placement are the destination's left, bottom, right and top edges as
// fractions of the window; the other four are texture coordinates. Mirroring swaps the first and
// third floats and leaves the texture half as it was.
struct FitCase {
  int mode;
  int rotation;
  bool mirror;
  float placement[8];
};

TEST_F(RenderTest, FittingTableIn800x600) {
  // A 320 x 240 frame; rotated by 90 the content is 240 x 320.
  const float band0 = 0.21875f;
  // At 90 degrees, fit scales 240 x 320 to 450 x 600 and leaves (800 - 450) / 2 = 175 pixels on
  // each side: 175 / 800 = 0.21875 and 625 / 800 = 0.78125. Crop scales it to 800 x 1066.67 and
  // shows 600 / 1066.67 = 0.5625 of it; centred, that is the same band, now in the texture half.
  const float band1 = 0.78125f;
  const FitCase cases[] = {
      {0, 0, false, {0, 1, 1, 0, 0, 1, 1, 0}},
      {0, 0, true, {1, 1, 0, 0, 0, 1, 1, 0}},
      {0, 90, false, {0, 1, 1, 0, 0, 1, 1, 0}},
      {0, 90, true, {1, 1, 0, 0, 0, 1, 1, 0}},
      // Crop: same shape at 0; at 90 the source is cut to the band
      // (texture order sy0, sx1, sy1, sx0).
      {1, 0, false, {0, 1, 1, 0, 0, 1, 1, 0}},
      {1, 0, true, {1, 1, 0, 0, 0, 1, 1, 0}},
      {1, 90, false, {0, 1, 1, 0, band0, 1, band1, 0}},
      {1, 90, true, {1, 1, 0, 0, band0, 1, band1, 0}},
      // Fit: unchanged at 0; at 90 a 450-wide picture centred.
      {2, 0, false, {0, 1, 1, 0, 0, 1, 1, 0}},
      {2, 0, true, {1, 1, 0, 0, 0, 1, 1, 0}},
      {2, 90, false, {band0, 1, band1, 0, 0, 1, 1, 0}},
      {2, 90, true, {band1, 1, band0, 0, 0, 1, 1, 0}},
  };
  const std::vector<std::uint8_t> picture = Picture(320, 240);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " rotation " << c.rotation << " mirror " << c.mirror);
    VoIP_VideoRender* render = Make();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->SetScaleMode(c.mode), 0);
    render->SetMirror(c.mirror);
    // With the whole window as its rectangle, the placement depends on mode, rotation and
    // mirroring alone.
    render->SetRect(0, 0, 1, 1);
    render->Start();
    ASSERT_EQ(render->PutFrame(picture.data(), static_cast<int>(picture.size()), 320, 240, 0, c.rotation), 0);
    MemoryRenderModule* module = MemoryOf(render);
    // Drawing is what makes the module ask the renderer for a layout. Until then the layer has no
    // placement to compare.
    module->Draw(800, 600);
    const auto layer = module->Find(render->GetStreamId());
    ASSERT_TRUE(layer && layer->placement);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR((*layer->placement)[i], c.placement[i], 1e-6) << "float " << i;
  }
}

// Neither the rectangle nor the scale mode is set, so the defaults are tested too: whole window
// and fit. An upright 240 x 320 frame becomes 450 x 600, with 175 pixels free on each side.
TEST_F(RenderTest, DrawnRectFollowsTheLastAnswer) {
  VoIP_VideoRender* render = Make();
  render->Start();
  const std::vector<std::uint8_t> picture = Picture(240, 320);
  render->PutFrame(picture.data(), static_cast<int>(picture.size()), 240, 320, 0, 0);
  MemoryOf(render)->Draw(800, 600);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  render->GetDrawnRect(&x0, &y0, &x1, &y1);
  EXPECT_FLOAT_EQ(x0, 0.21875f);
  EXPECT_FLOAT_EQ(x1, 0.78125f);
  EXPECT_FLOAT_EQ(y0, 0);
  EXPECT_FLOAT_EQ(y1, 1);
}

TEST_F(RenderTest, AnchoredRightFollowsTheWindow) {
  VoIP_VideoRender* render = Make();
  float w = 0, h = 0;
  render->GetWindowSize(&w, &h);
  EXPECT_FLOAT_EQ(w, 800);
  EXPECT_FLOAT_EQ(h, 600);
  ASSERT_EQ(render->SetAnchors(6, 5), 0);
  // Mode 7 is out of range. The refused call must leave the earlier pair (6, 5) in force, which
  // the numbers after the resize depend on.
  EXPECT_EQ(render->SetAnchors(7, 0), -2);
  // Against the 800-wide window, 100 / 800 = 0.125 and (100 + 200) / 800 = 0.375.
  render->SetPixelRect(100, 50, 200, 100);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  render->GetRect(&x0, &y0, &x1, &y1);
  EXPECT_FLOAT_EQ(x0, 0.125f);
  EXPECT_FLOAT_EQ(x1, 0.375f);
  render->Start();
  const std::vector<std::uint8_t> picture = Picture(320, 240);
  render->PutFrame(picture.data(), static_cast<int>(picture.size()), 320, 240, 0, 0);
  // The wider window reaches the renderer through the layout request. Mode 6 keeps the right
  // margin of 800 - 300 = 500 and the width of 200, so left becomes 1000 - 500 - 200 = 300. The
  // height is still 600, so top stays at 50.
  MemoryOf(render)->Draw(1000, 600);
  float l = 0, t = 0;
  render->GetPixelRect(&l, &t, &w, &h);
  EXPECT_FLOAT_EQ(l, 300);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_FLOAT_EQ(t, 50);
  render->GetRect(&x0, &y0, &x1, &y1);
  EXPECT_FLOAT_EQ(x0, 0.3f);
  EXPECT_FLOAT_EQ(x1, 0.5f);
  // A window side of -1 is the last known size: nothing moves.
  LayerGeometry g{-1, -1, 320, 240, 0};
  float placement[8] = {};
  render->ComputeLayout(render->GetStreamId(), &g, placement);
  render->GetPixelRect(&l, &t, &w, &h);
  EXPECT_FLOAT_EQ(l, 300);
}

TEST_F(RenderTest, SlotAnswers) {
  VoIP_VideoRender* render = Make();
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->CreateChild(nullptr), -2);
  IVoIP_VideoRender* child = nullptr;
  ASSERT_EQ(render->CreateChild(&child), 0);
  ASSERT_NE(child, nullptr);
  // A non-null junk value, never dereferenced, shows that the refused call itself writes null to
  // its output.
  IVoIP_VideoRender* grandchild = reinterpret_cast<IVoIP_VideoRender*>(&render);
  EXPECT_EQ(child->CreateChild(&grandchild), -3);
  EXPECT_EQ(grandchild, nullptr);
  int z = 0;
  child->GetZOrder(&z);
  EXPECT_EQ(z, -1);  // in front of the parent's z-order 0
  EXPECT_EQ(static_cast<VoIP_VideoRender*>(child)->Module(), render->Module());

  // A refused mode leaves the current one alone, as the next line checks.
  EXPECT_EQ(render->SetScaleMode(3), -2);
  EXPECT_EQ(render->GetScaleMode(), kScaleFit);
  const std::vector<std::uint8_t> picture = Picture(16, 16);
  EXPECT_EQ(render->PutFrame(picture.data(), static_cast<int>(picture.size()), 16, 0, 0, 0), -2);
  EXPECT_EQ(render->PutFrame(picture.data(), 0, 16, 16, 0, 0), -2);
  EXPECT_EQ(render->PutFrame(nullptr, static_cast<int>(picture.size()), 16, 16, 0, 0), -2);
  EXPECT_EQ(render->PutFrame(picture.data(), 10, 16, 16, 0, 0), -2);  // shorter than its picture
  EXPECT_EQ(render->SetStreamOption(1, 2, 0.5f, 0.5f), -1);
  EXPECT_EQ(render->Reserved(), -3);
  EXPECT_EQ(render->Redraw(), 1);
  EXPECT_EQ(render->SetIgnoreRotation(true), 1);
  // Starts as the opposite of the expected answer, so a getter that wrote nothing would be
  // noticed.
  bool mirror = true;
  render->GetMirror(&mirror);
  EXPECT_FALSE(mirror);

  MemoryRenderModule* module = MemoryOf(render);
  render->SetZOrder(4);
  std::uint32_t moduleZ = 0;
  module->GetStreamZOrder(render->GetStreamId(), moduleZ);
  EXPECT_EQ(moduleZ, 4u);
  EXPECT_FALSE(render->GetStreamEnabled());
  render->Start();
  EXPECT_TRUE(module->Started());
  EXPECT_TRUE(render->GetStreamEnabled());
  child->Start();
  EXPECT_EQ(child->Stop(), 0);
  EXPECT_TRUE(module->Started());  // a child leaves the module running
  EXPECT_EQ(render->Stop(), 0);
  EXPECT_FALSE(module->Started());
  // The module is already stopped here. The -1 shows that a repeated Stop still reaches the module
  // and passes its failure on.
  module->FailStartStop(true);
  EXPECT_EQ(render->Stop(), -1);
  module->FailStartStop(false);

  module->FailCreateChannel(true);
  IVoIP_VideoRender* failed = nullptr;
  EXPECT_EQ(render->CreateChild(&failed), -1);
  EXPECT_EQ(failed, nullptr);
  module->FailCreateChannel(false);
  // No RenderHolder owns the child, so its reference is given back by hand.
  child->Release(false);
}

TEST_F(RenderTest, CreateFailsWhenTheModuleRefusesTheStream) {
  // This replaces the fixture's maker, so Create meets a module that refuses its stream; the maker
  // after it supplies no module at all. Both must end in a null renderer.
  SetRenderModuleMaker([](const platform::Ref<platform::Object>& panel) {
    auto module = std::make_unique<MemoryRenderModule>(panel);
    module->FailCreateChannel(true);
    return module;
  });
  EXPECT_EQ(VoIP_VideoRender::Create({}), nullptr);
  SetRenderModuleMaker([](const platform::Ref<platform::Object>&) { return nullptr; });
  EXPECT_EQ(VoIP_VideoRender::Create({}), nullptr);
}

TEST_F(RenderTest, ReleaseCountsTheChildsReference) {
  // Created without Make, because a holder's forced release at the end would hit a renderer this
  // test has already destroyed.
  auto* parent = VoIP_VideoRender::Create({});
  ASSERT_NE(parent, nullptr);
  IVoIP_VideoRender* child = nullptr;
  ASSERT_EQ(parent->CreateChild(&child), 0);
  auto* module = MemoryOf(parent);
  const std::uint32_t parentId = parent->GetStreamId();
  const std::uint32_t childId = static_cast<VoIP_VideoRender*>(child)->GetStreamId();
  EXPECT_EQ(module->LayerIds(), (std::vector<std::uint32_t>{parentId, childId}));
  // The caller's reference goes; the child's keeps the parent (and its
  // stream) alive.
  EXPECT_EQ(parent->Release(false), 1);
  EXPECT_TRUE(module->Find(parentId).has_value());
  // The child goes, taking the last reference of the parent with it.
  auto* extra = static_cast<VoIP_VideoRender*>(child);
  extra->AddRef();
  EXPECT_EQ(child->Release(false), 1);
  // The parent and the module end with this call, so neither the parent nor the module pointer may
  // be used below.
  EXPECT_EQ(child->Release(false), 0);

  // Force destroys whatever the count.
  auto* forced = VoIP_VideoRender::Create({});
  forced->AddRef();
  forced->AddRef();
  EXPECT_EQ(forced->Release(true), 0);
}

TEST_F(RenderTest, StreamsAreRemovedWhenRenderersGo) {
  auto* parent = VoIP_VideoRender::Create({});
  IVoIP_VideoRender* child = nullptr;
  parent->CreateChild(&child);
  // Keep the module alive past the renderers through a layer log snapshot.
  MemoryRenderModule* module = MemoryOf(parent);
  const std::uint32_t childId = static_cast<VoIP_VideoRender*>(child)->GetStreamId();
  // The child goes first because the parent still keeps the module alive, which makes the two
  // queries below valid. After the parent's release the pointer is dead.
  child->Release(false);
  EXPECT_FALSE(module->Find(childId).has_value());
  EXPECT_EQ(module->LayerIds().size(), 1u);
  parent->Release(false);
}

TEST_F(RenderTest, ParentForcedAwayLeavesAWorkingChild) {
  auto* parent = VoIP_VideoRender::Create({});
  IVoIP_VideoRender* child = nullptr;
  parent->CreateChild(&child);
  // Force ignores the reference the child holds. The child must then get by without touching its
  // parent, both in Redraw and in its own release.
  parent->Release(true);
  EXPECT_EQ(child->Redraw(), 1);
  EXPECT_EQ(child->Release(false), 0);
}

TEST_F(RenderTest, StreamIdsComeFromOneCounter) {
  VoIP_VideoRender* a = Make();
  VoIP_VideoRender* b = Make();
  auto* bitmap = static_cast<VoIP_VideoRender::Bitmap*>(a->CreateBitmap());
  // A bitmap has no stream id until it gets an image. That is why b, made after the bitmap, can be
  // a + 1, and the bitmap takes the number after b in SetImage.
  EXPECT_EQ(bitmap->GetId(), -1);
  VoIPImage image{nullptr, 20, 10, 80};
  // 10 rows of 80 bytes, each row being 20 pixels of 4 bytes.
  std::vector<std::uint8_t> pixels(800);
  image.pixels = pixels.data();
  ASSERT_EQ(bitmap->SetImage(&image), 0);
  EXPECT_EQ(b->GetStreamId(), a->GetStreamId() + 1);
  EXPECT_EQ(bitmap->GetId(), static_cast<std::int64_t>(b->GetStreamId()) + 1);
}

TEST_F(RenderTest, BitmapsAsTheModuleRecordsThem) {
  VoIP_VideoRender* render = Make();
  MemoryRenderModule* module = MemoryOf(render);
  IVoIP_VideoRender::Bitmap* bitmap = render->CreateBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetScaleMode(), kScaleStretch);
  EXPECT_FALSE(bitmap->GetVisible());
  EXPECT_EQ(bitmap->SetSourceRect(0, 0, 0.5f, 0.5f), -1);  // no image yet
  EXPECT_EQ(bitmap->SetScaleMode(3), -2);
  EXPECT_EQ(bitmap->SetImage(nullptr), -2);
  // Laid out for the renderer's window from the start.
  bitmap->SetRect(0.5f, 0.5f, 1, 1);
  float l = 0, t = 0, w = 0, h = 0;
  // No draw has happened yet, so the 800 x 600 comes from the size the module was given at
  // creation: 0.5 * 800 = 400 and 0.5 * 600 = 300.
  bitmap->GetPixelRect(&l, &t, &w, &h);
  EXPECT_FLOAT_EQ(l, 400);
  EXPECT_FLOAT_EQ(h, 300);

  std::vector<std::uint8_t> pixels(20 * 10 * 4);
  VoIPImage image{pixels.data(), 20, 10, 80};
  ASSERT_EQ(bitmap->SetImage(&image), 0);
  const std::uint32_t id = static_cast<std::uint32_t>(static_cast<VoIP_VideoRender::Bitmap*>(bitmap)->GetId());
  bitmap->SetVisible(true);
  bitmap->SetZOrder(2);
  EXPECT_EQ(bitmap->SetSourceRect(0, 0, 0.5f, 0.5f), 0);
  module->Draw(800, 600);
  auto layer = module->Find(id);
  ASSERT_TRUE(layer && layer->placement);
  EXPECT_FALSE(layer->video);
  EXPECT_TRUE(layer->enabled);
  // Stretch into the lower right quarter, the upper left quarter shown.
  const std::vector<float> expected{0.5f, 1, 1, 0.5f, 0, 0.5f, 0.5f, 0};
  // In placement order the destination is left 0.5, bottom 1, right 1, top 0.5, and the source is
  // left 0, bottom 0.5, right 0.5, top 0.
  EXPECT_EQ(*layer->placement, expected);

  EXPECT_EQ(render->DestroyBitmap(bitmap), 0);
  // The renderer no longer knows this pointer and has to answer -1 for it.
  EXPECT_EQ(render->DestroyBitmap(bitmap), -1);
  const std::string sid = std::to_string(id);
  const std::vector<std::string> log = module->Log();
  // The image was set before SetVisible and SetZOrder, so it is logged as z0 and off, with the two
  // changes after it. The source rectangle and the draw add no entries, which leaves four lines.
  const std::vector<std::string> tail(log.end() - 4, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"bitmap " + sid + " 20x10 z0 off", "enable " + sid + " on",
                                            "z " + sid + " 2", "remove " + sid}));
  // A bitmap without an image never reaches the module.
  const std::size_t before = module->Log().size();
  render->DestroyBitmap(render->CreateBitmap());
  EXPECT_EQ(module->Log().size(), before);
  module->FailSetBitmap(true);
  IVoIP_VideoRender::Bitmap* refused = render->CreateBitmap();
  EXPECT_EQ(refused->SetImage(&image), -1);
}

// Keeps the reported sizes in order, without a lock. The test reads them straight after PutFrame,
// so the report has to arrive before PutFrame returns.
class SizeRecorder : public IVoIP_VideoRenderObserver {
 public:
  void OnStreamSizeChanged(IVoIP_VideoRender*, float width, float height) override {
    sizes.emplace_back(width, height);
  }
  std::vector<std::pair<float, float>> sizes;
};

TEST_F(RenderTest, StreamSizeIsReportedOncePerChange) {
  const std::vector<std::uint8_t> picture = Picture(640, 480);
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    // Each pass needs a fresh renderer, since one that had already reported a size would stay
    // silent about the same size.
    VoIP_VideoRender* render = Make();
    SizeRecorder recorder;
    render->SetObserver(&recorder);
    render->SetIgnoreRotation(ignore);
    // Not started: the frame is not looked at.
    render->PutFrame(picture.data(), static_cast<int>(picture.size()), 640, 480, 0, 90);
    EXPECT_TRUE(recorder.sizes.empty());
    render->Start();
    for (int i = 0; i < 10; ++i) render->PutFrame(picture.data(), static_cast<int>(picture.size()), 640, 480, i, 90);
    // A quarter turn swaps the sides, so 640 x 480 is reported as 480 x 640. With rotation ignored
    // the size stays, and the module is given rotation 0.
    const auto expected = ignore ? std::pair<float, float>(640, 480) : std::pair<float, float>(480, 640);
    EXPECT_EQ(recorder.sizes, (std::vector<std::pair<float, float>>{expected}));
    const auto layer = MemoryOf(render)->Find(render->GetStreamId());
    // Ten and not eleven: the frame put before Start did not reach the module.
    EXPECT_EQ(layer->frames, 10);
    EXPECT_EQ(layer->rotation, ignore ? 0 : 90);
    // The recorder ends with this pass while the renderer lives until the fixture goes, so it must
    // be detached here.
    render->SetObserver(nullptr);
  }
}

TEST_F(RenderTest, StopWaitsForTheFrameInFlight) {
  VoIP_VideoRender* render = Make();
  MemoryRenderModule* module = MemoryOf(render);
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;
  std::atomic<bool> delivered{false};
  // The hook holds PutFrame inside the module until the test sets release. It sets delivered as
  // its last act, so a Stop that returned too early would read false.
  module->SetFrameHook([&](std::uint32_t, const RawVideoFrame&) {
    std::unique_lock<std::mutex> guard(lock);
    entered = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    delivered = true;
  });
  render->Start();
  const std::vector<std::uint8_t> picture = Picture(32, 32);
  std::thread sender([&] { render->PutFrame(picture.data(), static_cast<int>(picture.size()), 32, 32, 0, 0); });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return entered; });
  }
  std::atomic<bool> stopping{false};
  // A plain bool is enough: the stopper writes it, and the test reads it only after joining that
  // thread.
  bool deliveredWhenStopped = false;
  std::thread stopper([&] {
    stopping = true;
    render->Stop();
    deliveredWhenStopped = delivered;
  });
  while (!stopping) std::this_thread::yield();
  // Give Stop the chance to be inside its wait before the frame ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    // Changed under the lock, so the hook cannot miss it between testing its condition and going
    // to sleep.
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  changed.notify_all();
  sender.join();
  stopper.join();
  EXPECT_TRUE(deliveredWhenStopped);
  // The hook refers to locals of this test by reference and must be gone before they are.
  module->SetFrameHook(nullptr);
}

TEST_F(RenderTest, DiagnosticLines) {
  std::vector<std::string> lines;
  std::mutex lock;
  // The sink is process-wide and captures locals, so the previous one has to return before the
  // test ends. Restoring it ahead of the comparison also lets lines be read without the lock.
  VideoLogSink previous = SetVideoLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  });
  VoIP_VideoRender* render = Make();
  SizeRecorder recorder;
  render->SetObserver(&recorder);
  render->Start();
  const std::vector<std::uint8_t> picture = Picture(640, 480);
  render->PutFrame(picture.data(), static_cast<int>(picture.size()), 640, 480, 0, 90);
  // One zero side is enough for the warning; the height of 600 is valid.
  LayerGeometry zero{0, 600, 320, 240, 0};
  float placement[8] = {};
  render->ComputeLayout(render->GetStreamId(), &zero, placement);
  render->SetObserver(nullptr);
  SetVideoLogSink(previous);
  // The whole list is compared, so creating and starting the renderer must log nothing. The first
  // size is 640 x 480 after its quarter turn.
  EXPECT_EQ(lines, (std::vector<std::string>{"voip::VoIP_VideoRender::updateInternals stream size: 480.000000 640.000000",
                                             "WARNING: Window's size ZERO 0.000000 600.000000"}));
}

}  // namespace
}  // namespace voip
