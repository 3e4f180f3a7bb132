/*
 * Runs one camera capture at a time, from the request to a single call of its `done`. Capture
 * chooses a source, starts the pipeline, then builds a window that stays hidden and arms a timer.
 * Tick polls the pipeline on that timer, hands new pictures to Show and presents the window after
 * the first one. Buttons, the close request, failures and the dialog's destructor end the capture
 * through Finish, which takes everything down before it answers. A non-null `session_` means a
 * capture is open, and its raw address is what the timer and the signal handlers hold.
 */
#include "platform/xaml/window/camera_dialog.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <utility>
#include <vector>

#include "platform/media/capture/camera_pipeline.h"
#include "platform/media/capture/centred_crop.h"

// Last: X11 defines names (None, Status) that our code uses.
#include <gdk/x11/gdkx.h>
#undef None
#undef Status

namespace platform::xaml::window {

using platform::media::capture::CameraCaptureRequest;
using platform::media::capture::CameraCaptureResult;
using platform::media::capture::CameraCaptureUIMode;
using platform::media::capture::CameraPicture;
using platform::media::capture::CameraPipeline;
using Outcome = CameraCaptureResult::Outcome;

namespace {

// How often the preview looks for a new picture (about 30 a second).
constexpr guint kPreviewIntervalMs = 33;

// An empty reason prints nothing; cancelled and successful captures reach Finish with one.
void Report(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "velkin: camera: %s\n", why.c_str());
}

// A plain function as a GObject signal handler.
template <class F>
GCallback Cb(F* f) {
  // The cast drops the type check, so `f` must have exactly the parameters and return type of the
  // signal it is connected to.
  return reinterpret_cast<GCallback>(f);
}

}  // namespace

// Lives from a successful pipeline start until Finish. GLib and GTK keep its address as callback
// data, so it stays in one heap place and must not be moved.
struct CameraDialog::Session {
  CameraDialog* owner = nullptr;
  CameraCaptureRequest request;
  std::function<void(const CameraCaptureResult&)> done;
  std::unique_ptr<CameraPipeline> camera;
  GtkWidget* window = nullptr;  // our reference
  // The widgets from here down are borrowed: the window's tree owns them, and they end with it.
  // `shutter` or `record` stays null when that button is not offered.
  GtkWidget* picture = nullptr;
  GtkWidget* shutter = nullptr;
  GtkWidget* record = nullptr;
  GtkWidget* cancel = nullptr;
  // GLib source id, 0 when no timer runs. Code that ends the source by another way must zero it,
  // or Finish would remove an id that is gone.
  guint timer = 0;
  gint64 started_us = 0;
  int start_limit_ms = 0;
  bool shown = false;
  std::uint64_t pictures = 0;
  // Set when recording starts and kept until the second click on the button, which reports it as
  // the result.
  std::filesystem::path video_file;

  // Ends the capture: the window and the camera go, then `done` hears the
  // outcome. Deletes this session: nothing may touch it afterwards.
  void Finish(CameraCaptureResult result, const std::string& why) {
    Report(why);
    // The timer holds this session's address, so it goes before anything it uses.
    if (timer) g_source_remove(timer);
    timer = 0;
    camera.reset();
    if (window) {
      // Destroying takes the window off GTK's list and ends its widgets; our own reference keeps
      // the pointer valid until the unref below.
      gtk_window_destroy(GTK_WINDOW(window));
      g_object_unref(window);
      window = nullptr;
    }
    // The callback lives in the session, so it is moved to the stack before the session is
    // deleted.
    auto answer = std::move(done);
    // Emptying the owner's pointer first lets `answer` start a new Capture on the same dialog: it
    // finds no open session. After the reset only the locals `answer` and `result` may be used, no
    // member.
    std::unique_ptr<Session> self = std::move(owner->session_);
    self.reset();
    if (answer) answer(result);
  }

  void Fail(const std::string& why) { Finish(CameraCaptureResult{Outcome::NoCamera, {}}, why); }

  // A fresh file for the capture; empty (and the capture failed) when none
  // can be made.
  std::filesystem::path NewFile(bool video) {
    // Running out of memory is passed on. Any other exception gives the same empty path as a
    // request without `new_file`, and the callers turn that into Fail.
    try {
      if (request.new_file) return request.new_file(video);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
    }
    return {};
  }

  // Each Fail or Finish here is the last thing done, since both delete the session. `file` and
  // `why` are locals, so they outlive it.
  void OnShutter() {
    const std::filesystem::path file = NewFile(false);
    if (file.empty()) return Fail("no file could be made for the photo");
    std::string why;
    if (!camera->TakePhoto(file, request.ratio_width, request.ratio_height, &why)) return Fail(why);
    Finish(CameraCaptureResult{Outcome::Captured, file}, {});
  }

  void OnRecord() {
    std::string why;
    // One button does both jobs, and the pipeline's own state tells which: the first click falls
    // through to start, the next one stops and completes the capture.
    if (camera->Recording()) {
      if (!camera->StopRecording(&why)) return Fail(why);
      return Finish(CameraCaptureResult{Outcome::Captured, video_file}, {});
    }
    video_file = NewFile(true);
    if (video_file.empty()) return Fail("no file could be made for the video");
    if (!camera->StartRecording(video_file, &why)) return Fail(why);
    gtk_button_set_label(GTK_BUTTON(record), "Stop");
    // With the shutter hidden, a recording can end only by stop, cancel, close or failure, not by
    // a photo. In video mode there is no shutter to hide.
    if (shutter) gtk_widget_set_visible(shutter, FALSE);
  }

  // Shows a picture; a photo's preview only the part its crop keeps.
  void Show(CameraPicture picture_in) {
    // The whole picture by default; photo mode narrows it to the crop.
    platform::media::capture::CropRect part{0, 0, picture_in.width, picture_in.height};
    if (request.mode == CameraCaptureUIMode::Photo) {
      part = platform::media::capture::CentredCrop(picture_in.width, picture_in.height, request.ratio_width,
                                         request.ratio_height);
    }
    // Rows are taken as packed, 4 bytes a pixel. For a 1280x720 picture and a part of 720x720 at
    // x=280, y=0: stride 5120, offset 1120, size 719 * 5120 + 720 * 4 = 3684160.
    const gsize stride = static_cast<gsize>(picture_in.width) * 4;
    const gsize offset = static_cast<gsize>(part.y) * stride + static_cast<gsize>(part.x) * 4;
    // The last row counts only its visible pixels. With a full stride for it, the example would
    // end at 3687520, past the picture's 3686400 bytes.
    const gsize size = static_cast<gsize>(part.height - 1) * stride + static_cast<gsize>(part.width) * 4;
    // The pixels move to the heap so that GBytes can wrap them without a copy; its free function
    // deletes the vector when the last reference goes.
    auto* pixels = new std::vector<std::uint8_t>(std::move(picture_in.bgra));
    GBytes* all = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
        pixels);
    // The slice keeps its own reference to the whole buffer, so ours can be dropped at once. The
    // same holds for the texture over the slice and the widget over the texture.
    GBytes* shown_part = g_bytes_new_from_bytes(all, offset, size);
    g_bytes_unref(all);
    // The stride stays that of the full picture: it is what steps over the cropped pixels between
    // two rows.
    GdkTexture* texture = gdk_memory_texture_new(part.width, part.height, GDK_MEMORY_B8G8R8A8, shown_part, stride);
    g_bytes_unref(shown_part);
    gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
    g_object_unref(texture);
    ++pictures;
  }

  // The preview's clock: the camera's state and its newest picture.
  static gboolean Tick(gpointer data) {
    auto* s = static_cast<Session*>(data);
    std::string why;
    switch (s->camera->Poll(&why)) {
      case CameraPipeline::Status::Failed:
        // The return value removes this source, so the id is zeroed first to keep Finish from
        // removing it too. After Fail, `s` is deleted.
        s->timer = 0;
        s->Fail(why.empty() ? "the camera stopped" : why);
        return G_SOURCE_REMOVE;
      case CameraPipeline::Status::Starting:
        // The limit applies only while the pipeline is starting. 5000 ms is compared as 5000000
        // us; the cast comes before the product so a large limit cannot overflow an int.
        if (g_get_monotonic_time() - s->started_us > static_cast<gint64>(s->start_limit_ms) * 1000) {
          s->timer = 0;
          s->Fail("the camera showed no picture in time");
          return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
      case CameraPipeline::Status::Running:
        break;
    }
    CameraPicture picture;
    // Empty pictures are dropped because Show's size needs at least one row and one column.
    if (s->camera->TakeNewPicture(picture) && picture.width > 0 && picture.height > 0) s->Show(std::move(picture));
    // Presents the window once, when the preview has something in it.
    if (!s->shown && s->pictures > 0) {
      s->shown = true;
      gtk_window_present(GTK_WINDOW(s->window));
    }
    return G_SOURCE_CONTINUE;
  }

  GtkWidget* AddButton(GtkWidget* row, const char* label, void (*clicked)(GtkButton*, gpointer)) {
    GtkWidget* button = gtk_button_new_with_label(label);
    g_signal_connect(button, "clicked", G_CALLBACK(clicked), this);
    gtk_box_append(GTK_BOX(row), button);
    return button;
  }

  void BuildWindow(bool photo, bool video) {
    window = gtk_window_new();
    // GTK owns a new toplevel itself; this adds the reference that Finish gives back.
    g_object_ref_sink(window);
    gtk_window_set_title(GTK_WINDOW(window), "Camera");
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 520);
    // Over the program's window, when it has one.
    GListModel* toplevels = gtk_window_get_toplevels();
    // The list also holds the new window, hence the comparison. The first other visible window
    // becomes the parent. Each item comes with a reference of its own, so it is released before
    // the loop can break.
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* other = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
      const bool parent = other != GTK_WINDOW(window) && gtk_widget_get_visible(GTK_WIDGET(other));
      if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(window), other);
        gtk_window_set_modal(GTK_WINDOW(window), TRUE);
      }
      g_object_unref(other);
      if (parent) break;
    }
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_start(column, 8);
    gtk_widget_set_margin_end(column, 8);
    gtk_widget_set_margin_top(column, 8);
    gtk_widget_set_margin_bottom(column, 8);
    picture = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_size_request(picture, 320, 180);
    gtk_widget_set_vexpand(picture, TRUE);
    gtk_widget_set_hexpand(picture, TRUE);
    gtk_box_append(GTK_BOX(column), picture);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    if (photo) {
      shutter = AddButton(row, "Take photo", +[](GtkButton*, gpointer d) { static_cast<Session*>(d)->OnShutter(); });
    }
    if (video) {
      record = AddButton(row, "Record", +[](GtkButton*, gpointer d) { static_cast<Session*>(d)->OnRecord(); });
    }
    cancel = AddButton(row, "Cancel", +[](GtkButton*, gpointer d) {
      static_cast<Session*>(d)->Finish(CameraCaptureResult{Outcome::Cancelled, {}}, {});
    });
    gtk_box_append(GTK_BOX(column), row);
    gtk_window_set_child(GTK_WINDOW(window), column);
    // Enter presses the shutter when there is one, otherwise the record button.
    gtk_window_set_default_widget(GTK_WINDOW(window), shutter ? shutter : record);
    // Escape closes the window, as its close button does.
    GtkEventController* keys = gtk_shortcut_controller_new();
    // The action leads to the close-request handler below, so Escape ends the capture the same way
    // as Cancel.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)), gtk_named_action_new("window.close")));
    gtk_widget_add_controller(window, keys);
    g_signal_connect(window, "close-request", Cb(+[](GtkWindow*, gpointer d) -> gboolean {
                       static_cast<Session*>(d)->Finish(CameraCaptureResult{Outcome::Cancelled, {}}, {});
                       return TRUE;  // destroyed by Finish
                     }),
                     this);
  }
};

CameraDialog::CameraDialog(CameraDialogOptions options) : options_(std::move(options)) {}

CameraDialog::~CameraDialog() {
  // Finish calls `done` while the dialog is being destroyed, so that callback must not start
  // another capture on it.
  if (session_) session_->Finish(CameraCaptureResult{Outcome::Cancelled, {}}, {});
}

void CameraDialog::Capture(const CameraCaptureRequest& request,
                           std::function<void(const CameraCaptureResult&)> done) {
  if (session_) {
    // One dialog at a time: the open one comes to the front.
    if (session_->shown) gtk_window_present(GTK_WINDOW(session_->window));
    // Answers only the new request; the open session keeps its own `done`.
    done(CameraCaptureResult{Outcome::Cancelled, {}});
    return;
  }
  // Holds `done` by reference, so it may be used only until `done` is moved into the session.
  auto fail = [&done](const std::string& why) {
    Report(why);
    done(CameraCaptureResult{Outcome::NoCamera, {}});
  };
  if (!gtk_is_initialized()) return fail("no display to show the camera on");
  const std::string preferred = options_.preferred_camera ? options_.preferred_camera() : std::string();
  const auto source = platform::media::capture::ChooseCameraSource(preferred, options_.device_folder);
  if (!source) return fail("no camera is connected");
  // Photo mode gives photo only, Video mode video only, and the mixed mode both. Only Video mode
  // fails here for want of an encoder.
  const bool photo = request.mode != CameraCaptureUIMode::Video;
  std::string missing;
  if (!CameraPipeline::Available(*source, request.mode == CameraCaptureUIMode::Video, &missing)) {
    return fail("GStreamer lacks " + missing);
  }
  // Photo or video: without a video encoder only the photo is offered.
  const bool video = request.mode != CameraCaptureUIMode::Photo && CameraPipeline::Available(*source, true);
  std::string why;
  // Started before the session exists, so a failed start leaves no window or timer to undo.
  auto camera = CameraPipeline::Start(*source, &why);
  if (!camera) return fail(why.empty() ? "the camera did not start" : why);

  session_ = std::make_unique<Session>();
  Session& s = *session_;
  s.owner = this;
  s.request = request;
  s.done = std::move(done);
  s.camera = std::move(camera);
  s.start_limit_ms = options_.start_limit_ms;
  s.started_us = g_get_monotonic_time();
  s.BuildWindow(photo, video);
  // Armed last, because Tick uses the camera, the window and the start time without checking them.
  s.timer = g_timeout_add(kPreviewIntervalMs, &Session::Tick, &s);
}

// False while a started camera has yet to give its first picture, although a capture is open then.
bool CameraDialog::IsShowing() const { return session_ && session_->shown; }

unsigned long CameraDialog::NativeX11Window() const {
  if (!IsShowing()) return 0;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(session_->window));
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  return gdk_x11_surface_get_xid(surface);
}

std::optional<std::pair<double, double>> CameraDialog::ControlCentre(Control control) const {
  if (!IsShowing()) return std::nullopt;
  GtkWidget* widget = control == Control::Shutter  ? session_->shutter
                      : control == Control::Record ? session_->record
                                                   : session_->cancel;
  if (!widget || !gtk_widget_get_mapped(widget)) return std::nullopt;
  // Half the size is the centre in the widget's own coordinates, moved first to the window's and
  // then to the surface's. A 100x34 button at (290, 478) with a surface offset of (14, 12) gives
  // (50, 17), (340, 495), then (354, 507).
  const graphene_point_t centre =
      GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(widget)) / 2,
                          static_cast<float>(gtk_widget_get_height(widget)) / 2);
  graphene_point_t in_window;
  if (!gtk_widget_compute_point(widget, session_->window, &centre, &in_window)) return std::nullopt;
  // The window's widget sits inside its surface (decorations, shadow).
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(session_->window), &dx, &dy);
  return std::make_pair(in_window.x + dx, in_window.y + dy);
}

// Falls back to 0 as soon as the capture ends, since the count goes with the session.
std::uint64_t CameraDialog::PicturesShown() const { return session_ ? session_->pictures : 0; }
bool CameraDialog::Recording() const { return session_ && session_->camera->Recording(); }

void CameraDialog::RequestClose() {
  if (session_) gtk_window_close(GTK_WINDOW(session_->window));
}

void InstallCameraDialog(CameraDialogOptions options) {
  platform::media::capture::CameraCaptureUI::SetBackend(std::make_shared<CameraDialog>(std::move(options)));
}

}  // namespace platform::xaml::window
