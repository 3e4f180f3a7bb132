// The camera dialog on screen, end to end under Xvfb, with GStreamer's test
// pattern for the camera: CameraCaptureUI opens the real window over the
// program's window, clicks made through the X server's test extension take
// a photo (a JPEG of the asked ratio in the temporary folder, decoded back
// with our own decoder) or record a video (an MP4 file with one H.264
// track); cancel, the window's close and Escape answer none and leave no
// file; without a camera the capture fails with the no-camera error and no
// window; the test hook wins over the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/image_decoder.h"
#include "platform/media/capture/camera_pipeline.h"
#include "platform/storage/data_root.h"
#include "platform/storage/system_pickers.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/testing/xaml_test_driver.h"
#include "platform/xaml/window/camera_dialog.h"
#include "platform/xaml/window/gtk_window.h"
#include "tests/support/glib_quark_leak.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/require_tool.h"
#include "tests/support/scripted_v4l2_nodes.h"
#include "tests/support/temp_data_root.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

// Last: X11 defines names that our headers use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Status

namespace platform::xaml::window {
namespace {

using platform::media::capture::CameraCaptureUI;
using platform::media::capture::CameraCaptureUIMode;
using platform::media::capture::CameraPipeline;
using platform::media::capture::CameraSource;
using platform::media::capture::kCameraSourceVariable;
using platform::media::capture::kNoCameraError;
using platform::media::capture::kTestPatternSource;
using velkin_test::kXvfb;
using velkin_test::XvfbServer;
using Control = CameraDialog::Control;
using CaptureOperation = Ref<AsyncOperation<Ref<storage::StorageFile>>>;

class CameraDialogTest : public ::testing::Test {
 protected:
  // One X server and one GTK for the whole process (GTK opens one display
  // per process), also when the suite runs again (--gtest_repeat).
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kXvfb) || server_ != nullptr) return;
    server_ = new XvfbServer();
    if (!server_->Start()) return;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    // No OpenGL: GDK would load Mesa's driver to probe it and unload it at
    // exit, leaving a leak no suppression can name.
    setenv("GDK_DEBUG", "gl-disable", 1);
    setenv("GTK_A11Y", "none", 1);
    gtk_ready_ = GtkXamlWindow::OpenDisplay();
    if (gtk_ready_) display_ = XOpenDisplay(server_->Display().c_str());
  }
  // The X server stays while GTK is connected to it (see XvfbServer).
  static void TearDownTestSuite() {
    if (gtk_ready_) return;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(std::filesystem::exists(kXvfb), "Xvfb is not installed (package xvfb)");
    ASSERT_TRUE(server_ && !server_->Display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(gtk_ready_ && display_);
    std::string missing;
    const bool gst = CameraPipeline::Available(CameraSource{true, {}}, true, &missing);
    VELKIN_SKIP_UNLESS_AVAILABLE(gst, "GStreamer lacks " + missing +
                                          " (packages gstreamer1.0-plugins-base, -good and -bad)");
    setenv(kCameraSourceVariable, kTestPatternSource, 1);
    root_ = std::make_unique<velkin_test::TempDataRoot>();
    driver_ = std::make_unique<testing::XamlTestDriver>();
    driver_->SetContent(make<controls::Grid>());
    main_ = std::make_unique<GtkXamlWindow>(driver_->Window(), "velkin test", 400, 300);
    main_->Present();
    UseDialog(CameraDialogOptions{});
  }

  void TearDown() override {
    CameraCaptureUI::SetBackend(nullptr);
    CameraCaptureUI::AnswerForTest({});
    dialog_.reset();
    main_.reset();
    driver_.reset();
    root_.reset();
    unsetenv(kCameraSourceVariable);
  }

  void UseDialog(CameraDialogOptions options) {
    dialog_ = std::make_shared<CameraDialog>(std::move(options));
    CameraCaptureUI::SetBackend(dialog_);
  }

  // Runs the loop until `done` holds (at most `seconds`).
  bool PumpUntil(const std::function<bool()>& done, double seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      main_->Iterate(false);
      usleep(2000);
    }
    return done();
  }

  CaptureOperation Capture(CameraCaptureUIMode mode, double ratio_width = 16, double ratio_height = 9) {
    auto camera = make<CameraCaptureUI>();
    camera->CroppedAspectRatio({ratio_width, ratio_height});
    return camera->CaptureFileAsync(mode);
  }

  bool Finished(const CaptureOperation& op) { return op->Status() != AsyncStatus::Started; }

  // Until the dialog is on the screen, mapped, with pictures in its preview.
  bool WaitUntilShown() {
    const bool shown = PumpUntil([&] {
      if (!dialog_->IsShowing() || dialog_->PicturesShown() < 3 || dialog_->NativeX11Window() == 0) return false;
      XWindowAttributes a{};
      return XGetWindowAttributes(display_, dialog_->NativeX11Window(), &a) && a.map_state == IsViewable &&
             dialog_->ControlCentre(Control::Cancel).has_value();
    });
    // What GTK still had to do for the new window is done before any input.
    Settle(0.2);
    return shown;
  }

  // Runs the loop for `seconds`, whatever happens.
  void Settle(double seconds) { PumpUntil([] { return false; }, seconds); }

  // A click on the control, through the X server.
  bool Click(Control control) {
    const auto centre = dialog_->ControlCentre(control);
    if (!centre) return false;
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, dialog_->NativeX11Window(), DefaultRootWindow(display_),
                          static_cast<int>(centre->first), static_cast<int>(centre->second), &x, &y, &child);
    // The pointer arrives first, so GTK knows which button it is over.
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    Settle(0.05);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
    return true;
  }

  void PressEscape() {
    // The pointer over the dialog gives it the keyboard (no window manager).
    const auto centre = dialog_->ControlCentre(Control::Cancel);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_, dialog_->NativeX11Window(), DefaultRootWindow(display_),
                          static_cast<int>(centre->first), 10, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSetInputFocus(display_, dialog_->NativeX11Window(), RevertToParent, CurrentTime);
    XSync(display_, False);
    Settle(0.05);
    const KeyCode code = XKeysymToKeycode(display_, XK_Escape);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }

  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(storage::TemporaryFolderPath())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static inline XvfbServer* server_ = nullptr;
  static inline bool gtk_ready_ = false;
  static inline Display* display_ = nullptr;

  std::unique_ptr<velkin_test::TempDataRoot> root_;
  std::unique_ptr<testing::XamlTestDriver> driver_;
  std::unique_ptr<GtkXamlWindow> main_;
  std::shared_ptr<CameraDialog> dialog_;
};

TEST_F(CameraDialogTest, TheShutterGivesAJpegOfTheRatioUnderAFreshNameInTheTemporaryFolder) {
  const std::vector<std::string> names = {"Photo.jpg", "Photo (2).jpg"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto op = Capture(CameraCaptureUIMode::Photo);
    ASSERT_TRUE(WaitUntilShown());
    ASSERT_FALSE(dialog_->ControlCentre(Control::Record).has_value());  // a photo only
    ASSERT_TRUE(Click(Control::Shutter));
    ASSERT_TRUE(PumpUntil([&] { return Finished(op); }));
    ASSERT_EQ(op->Status(), AsyncStatus::Completed);
    const Ref<storage::StorageFile> file = op->GetResults();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->FsPath(), storage::TemporaryFolderPath() / name);
    EXPECT_FALSE(dialog_->IsShowing());

    const std::vector<std::uint8_t> bytes = velkin_test::ReadFileBytes(file->FsPath().string());
    EXPECT_EQ(imaging::SniffImageFormat(bytes.data(), bytes.size()), imaging::ImageFormat::Jpeg);
    const auto image = imaging::DecodeImage(bytes.data(), bytes.size());
    ASSERT_TRUE(image.has_value());
    // The 640 x 480 pattern cropped to 16:9.
    EXPECT_EQ(image->width, 640u);
    EXPECT_EQ(image->height, 360u);
  }
  EXPECT_EQ(TemporaryFiles(), (std::vector<std::string>{"Photo (2).jpg", "Photo.jpg"}));
}

TEST_F(CameraDialogTest, RecordThenStopGivesAnMp4WithAnH264Track) {
  auto op = Capture(CameraCaptureUIMode::Video);
  ASSERT_TRUE(WaitUntilShown());
  ASSERT_FALSE(dialog_->ControlCentre(Control::Shutter).has_value());  // a video only
  ASSERT_TRUE(Click(Control::Record));
  ASSERT_TRUE(PumpUntil([&] { return dialog_->Recording(); }));
  const std::uint64_t before = dialog_->PicturesShown();
  ASSERT_TRUE(PumpUntil([&] { return dialog_->PicturesShown() >= before + 15; }));
  ASSERT_TRUE(Click(Control::Record));  // now the stop button
  ASSERT_TRUE(PumpUntil([&] { return Finished(op); }));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed);
  const Ref<storage::StorageFile> file = op->GetResults();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FsPath(), storage::TemporaryFolderPath() / "Video.mp4");

  const std::vector<std::uint8_t> bytes = velkin_test::ReadFileBytes(file->FsPath().string());
  ASSERT_GT(bytes.size(), 1000u);
  ASSERT_FALSE(velkin_test::Mp4TopLevelTypes(bytes).empty());
  EXPECT_EQ(velkin_test::Mp4TopLevelTypes(bytes).front(), "ftyp");
  EXPECT_EQ(velkin_test::Mp4SampleEntryTypes(bytes), std::vector<std::string>{"avc1"});
}

TEST_F(CameraDialogTest, CancelCloseAndEscapeAnswerNoneAndLeaveNoFile) {
  struct Case {
    const char* name;
    CameraCaptureUIMode mode;
    bool record_first;
    std::function<void()> end;
  };
  const std::vector<Case> cases = {
      {"CancelButton", CameraCaptureUIMode::Photo, false, [&] { ASSERT_TRUE(Click(Control::Cancel)); }},
      {"WindowClose", CameraCaptureUIMode::Photo, false, [&] { dialog_->RequestClose(); }},
      {"Escape", CameraCaptureUIMode::PhotoOrVideo, false, [&] { PressEscape(); }},
      {"CancelWhileRecording", CameraCaptureUIMode::Video, true, [&] { ASSERT_TRUE(Click(Control::Cancel)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto op = Capture(c.mode);
    ASSERT_TRUE(WaitUntilShown());
    if (c.mode == CameraCaptureUIMode::PhotoOrVideo) {
      // Both ways are offered.
      EXPECT_TRUE(dialog_->ControlCentre(Control::Shutter).has_value());
      EXPECT_TRUE(dialog_->ControlCentre(Control::Record).has_value());
    }
    if (c.record_first) {
      ASSERT_TRUE(Click(Control::Record));
      ASSERT_TRUE(PumpUntil([&] { return dialog_->Recording(); }));
      const std::uint64_t before = dialog_->PicturesShown();
      ASSERT_TRUE(PumpUntil([&] { return dialog_->PicturesShown() >= before + 3; }));
    }
    c.end();
    ASSERT_TRUE(PumpUntil([&] { return Finished(op); }));
    ASSERT_EQ(op->Status(), AsyncStatus::Completed);
    EXPECT_FALSE(op->GetResults());
    EXPECT_FALSE(dialog_->IsShowing());
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TEST_F(CameraDialogTest, WithoutACameraTheCaptureFailsWithNoWindow) {
  unsetenv(kCameraSourceVariable);
  velkin_test::TempFolder no_nodes;
  velkin_test::ScriptedV4l2Nodes broken;  // a node listed as a camera that GStreamer cannot open
  broken.Add("video0", {"Fake", "usb-1", true, true});
  broken.Install();
  struct Case {
    const char* name;
    std::string folder;
  };
  const std::vector<Case> cases = {{"NoNode", no_nodes.Path().string()}, {"NodeDoesNotStart", broken.Folder()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraDialogOptions options;
    options.device_folder = c.folder;
    UseDialog(options);
    auto op = Capture(CameraCaptureUIMode::Photo);
    bool shown = false;
    ASSERT_TRUE(PumpUntil([&] {
      shown = shown || dialog_->IsShowing();
      return Finished(op);
    }));
    EXPECT_EQ(op->Status(), AsyncStatus::Error);
    EXPECT_EQ(op->ErrorCode(), kNoCameraError);
    EXPECT_FALSE(shown);
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TEST_F(CameraDialogTest, ACaptureWhileTheWindowIsOpenAnswersNone) {
  auto first = Capture(CameraCaptureUIMode::Photo);
  ASSERT_TRUE(WaitUntilShown());
  auto second = Capture(CameraCaptureUIMode::Video);
  ASSERT_TRUE(PumpUntil([&] { return Finished(second); }));
  EXPECT_EQ(second->Status(), AsyncStatus::Completed);
  EXPECT_FALSE(second->GetResults());
  EXPECT_TRUE(dialog_->IsShowing());
  EXPECT_FALSE(Finished(first));
  ASSERT_TRUE(Click(Control::Cancel));
  ASSERT_TRUE(PumpUntil([&] { return Finished(first); }));
  EXPECT_FALSE(first->GetResults());
}

TEST_F(CameraDialogTest, TheTestHookWinsOverTheWindow) {
  const std::filesystem::path answer = storage::TemporaryFolderPath() / "answer.jpg";
  std::ofstream(answer, std::ios::binary) << "\xFF\xD8\xFF";
  CameraCaptureUI::AnswerForTest([&](const CameraCaptureUI&) { return storage::StorageFile::GetFileFromFsPath(answer); });
  auto op = Capture(CameraCaptureUIMode::Photo);
  bool shown = false;
  ASSERT_TRUE(PumpUntil([&] {
    shown = shown || dialog_->IsShowing();
    return Finished(op);
  }));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed);
  ASSERT_TRUE(op->GetResults());
  EXPECT_EQ(op->GetResults()->FsPath(), answer);
  EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace platform::xaml::window
