// The library's own video maker, the video holder over real engines, and
// the exported renderer creation.
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/object.h"
#include "tests/support/temp_data_root.h"
#include "vexa/api/debug_settings.h"
#include "vexa/api/video_engine_maker.h"
#include "vexa/api/voice_engine_maker.h"
#include "vexa/api/voip_impl.h"
#include "vexa/call/vie_wrap.h"
#include "vexa/media/video/synthetic_camera.h"
#include "vexa/system/dispatcher_holders.h"

namespace {

// An empty object will do, since the tests only compare which instance a holder or panel refers
// to.
class VideoHolderDispatcher : public platform::Object {};

class RealMakersTest : public ::testing::Test {
 protected:
  // The setters hand back the makers that were in use. They are kept so that the destructor can
  // put them back for later tests in the same process.
  RealMakersTest() {
    voip::ResetDebugSettingsForTest();
    previousVoice_ = voip::SetVoiceWrapperMaker(voip::RealVoiceWrapperMaker());
    previousVideo_ = voip::SetVideoWrapperMaker(voip::RealVideoWrapperMaker());
  }
  ~RealMakersTest() override {
    voip::SetVoiceWrapperMaker(std::move(previousVoice_));
    voip::SetVideoWrapperMaker(std::move(previousVideo_));
    // Both holders are process-wide. By now the test body's engines are gone, so no engine's
    // teardown runs after this reset.
    voip::g_coreDispatcher.ResetForTest();
    voip::g_captureDispatcher.ResetForTest();
  }
  // The caller owns the result. The cast down is unchecked and relies on Create building a
  // VoIPimpl; a null result stays null.
  voip::VoIPimpl* Create(voip::SystemObjects* objects) {
    voip::VoIP::CreatePrms prms;
    prms.noDevices = 0;
    return static_cast<voip::VoIPimpl*>(voip::VoIPimpl::Create(objects, &prms));
  }

  velkin_test::TempDataRoot root_;
  voip::VoiceWrapperMaker previousVoice_;
  voip::VideoWrapperMaker previousVideo_;
};

// The capture holder keeps one dispatcher, that of the engine created last, and does not stack
// them: d1, d2, null, d1, null in the course of this test.
TEST_F(RealMakersTest, VideoHolderFollowsEachEngine) {
  // A maker was installed: the library's default does not replace it.
  EXPECT_FALSE(voip::SetDefaultVideoWrapperMaker(voip::RealVideoWrapperMaker()));
  platform::Ref<VideoHolderDispatcher> d1 = platform::make<VideoHolderDispatcher>();
  platform::Ref<VideoHolderDispatcher> d2 = platform::make<VideoHolderDispatcher>();
  voip::SystemObjects o1{d1, 0, 0};
  voip::SystemObjects o2{d2, 0, 0};
  std::unique_ptr<voip::VoIPimpl> a(Create(&o1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(dynamic_cast<voip::ViEWrap*>(a->Video()), nullptr);
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d1);
  int count = 0;
  EXPECT_EQ(a->GetVideoDeviceCount(&count), 0);
  EXPECT_EQ(count, 1);
  char name[512] = {};
  char id[512] = {};
  EXPECT_EQ(a->GetVideoDeviceName(0, name, sizeof name, id, sizeof id), 0);
  EXPECT_STREQ(id, voip::kSyntheticCameraId);
  EXPECT_EQ(a->SetVideoDevice(id), 0);

  // The first engine is still alive here, so the second one replaces its dispatcher in the holder.
  std::unique_ptr<voip::VoIPimpl> b(Create(&o2));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d2);
  EXPECT_EQ(voip::ViEWrap::SetVideoSystemObjects(nullptr), 0);  // nothing changes
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d2);
  // Teardown empties the holder and does not go back to d1, although the first engine still runs.
  b.reset();
  EXPECT_EQ(voip::g_captureDispatcher.Get(), nullptr);  // cleared at teardown
  std::unique_ptr<voip::VoIPimpl> c(Create(&o1));
  EXPECT_EQ(voip::g_captureDispatcher.Get(), d1);
  c.reset();
  // The holder was set through c, so destroying the older engine last must still leave it empty.
  a.reset();
  EXPECT_EQ(voip::g_captureDispatcher.Get(), nullptr);
}

TEST(ExportedRenderTest, CreateGivesTheLibrarysRenderer) {
  platform::Ref<VideoHolderDispatcher> panel = platform::make<VideoHolderDispatcher>();
  voip::IVoIP_VideoRender* render = voip::IVoIP_VideoRender::Create(panel);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->GetPanel(), panel);
  EXPECT_EQ(render->GetScaleMode(), 2);
  voip::IVoIP_VideoRender* child = nullptr;
  ASSERT_EQ(render->CreateChild(&child), 0);
  EXPECT_EQ(child->GetPanel(), panel);
  // The child goes first, while the renderer that made it still exists.
  child->Release(true);
  EXPECT_EQ(render->Release(false), 0);
}

}  // namespace
