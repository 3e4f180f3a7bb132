/*
 * Shows a xaml window in a GTK 4 window. GTK's input signals are turned into the layer's keys,
 * modifiers and points, go to the InputRouter, and end in Touch, which calls Pump. Pump runs
 * posted work, timers and layout, plans the next wake-up, and queues a draw when something shown
 * changed; Draw then brings a kept picture up to date and paints it. All of it shares one Impl,
 * whose raw address the callbacks hold, so the destructor stops the wake-ups before the widgets
 * go. OpenDisplay has to succeed before a window is constructed.
 */
#include "platform/xaml/window/gtk_window.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/ui/core_dispatcher.h"
#include "platform/clock/clock.h"
#include "platform/xaml/dispatcher_timer.h"
#include "platform/xaml/frame_requests.h"
#include "platform/xaml/render_damage.h"
#include "platform/xaml/window/inspect_channel.h"
#include "platform/xaml/window/pango_text_measurer.h"
#include "platform/xaml/window/web_view_host.h"
#include "platform/xaml/media/media.h"

// Last: X11 defines names (None) that our code uses.
#include <gdk/x11/gdkx.h>
#undef None

namespace platform::xaml::window {

using input::VirtualKey;
using input::VirtualKeyModifiers;
using ui::viewmanagement::ApplicationView;
using ui::viewmanagement::ApplicationViewState;

namespace {

// Frame clock: the longest wait planned at once (a timer further away is
// planned again when this one fires).
constexpr std::int64_t kMaxWaitMs = 60'000;

// A plain function as a GObject signal handler.
template <class F>
GCallback Cb(F* f) {
  // Nothing checks the signature after this cast: a handler must take and return what its signal
  // documents.
  return reinterpret_cast<GCallback>(f);
}
// A tick is 100 ns, ten to the microsecond, which is why g_get_monotonic_time() is multiplied by
// 10 below.
constexpr std::int64_t kCaretBlinkTicks = 5'300'000;  // 530 ms

struct KeyEntry {
  guint keyval;
  VirtualKey key;
};

// GDK key symbols to the layer's virtual keys (letters and digits by range).
constexpr KeyEntry kKeys[] = {
    {GDK_KEY_BackSpace, VirtualKey::Back}, {GDK_KEY_Tab, VirtualKey::Tab},
    {GDK_KEY_ISO_Left_Tab, VirtualKey::Tab}, {GDK_KEY_Return, VirtualKey::Enter},
    {GDK_KEY_KP_Enter, VirtualKey::Enter}, {GDK_KEY_Shift_L, VirtualKey::Shift},
    {GDK_KEY_Shift_R, VirtualKey::Shift}, {GDK_KEY_Control_L, VirtualKey::Control},
    {GDK_KEY_Control_R, VirtualKey::Control}, {GDK_KEY_Alt_L, VirtualKey::Menu},
    {GDK_KEY_Alt_R, VirtualKey::Menu}, {GDK_KEY_Escape, VirtualKey::Escape},
    {GDK_KEY_space, VirtualKey::Space}, {GDK_KEY_Page_Up, VirtualKey::PageUp},
    {GDK_KEY_Page_Down, VirtualKey::PageDown}, {GDK_KEY_End, VirtualKey::End},
    {GDK_KEY_Home, VirtualKey::Home}, {GDK_KEY_Left, VirtualKey::Left},
    {GDK_KEY_Up, VirtualKey::Up}, {GDK_KEY_Right, VirtualKey::Right},
    {GDK_KEY_Down, VirtualKey::Down}, {GDK_KEY_Delete, VirtualKey::Delete},
    {GDK_KEY_F1, VirtualKey::F1}, {GDK_KEY_F5, VirtualKey::F5},
};

// Relies on letters and digits in VirtualKey having their ASCII codes. GDK_KEY_c folds to upper
// case and gives 'A' + 2 = 67; GDK_KEY_7 gives '0' + 7 = 55. Keypad digits have other symbols and
// are not in the table, so they give None.
VirtualKey ToVirtualKey(guint keyval) {
  const guint upper = gdk_keyval_to_upper(keyval);
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return static_cast<VirtualKey>('A' + (upper - GDK_KEY_A));
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<VirtualKey>('0' + (keyval - GDK_KEY_0));
  for (const auto& k : kKeys) {
    if (k.keyval == keyval) return k.key;
  }
  // The key handlers leave a None key alone, so GTK may use it elsewhere.
  return VirtualKey::None;
}

// Other bits of the state, such as Caps Lock and the held mouse buttons, are dropped.
VirtualKeyModifiers ToModifiers(GdkModifierType state) {
  auto m = VirtualKeyModifiers::None;
  if (state & GDK_CONTROL_MASK) m = m | VirtualKeyModifiers::Control;
  if (state & GDK_SHIFT_MASK) m = m | VirtualKeyModifiers::Shift;
  if (state & GDK_ALT_MASK) m = m | VirtualKeyModifiers::Menu;
  if (state & GDK_SUPER_MASK) m = m | VirtualKeyModifiers::Windows;
  return m;
}

// Gives the CSS cursor names GTK looks up. Types without a case get the default cursor; a hidden
// pointer is not a type and is handled by UpdateCursor.
const char* CursorName(ui::CoreCursorType t) {
  switch (t) {
    case ui::CoreCursorType::Cross: return "crosshair";
    case ui::CoreCursorType::Hand: return "pointer";
    case ui::CoreCursorType::Help: return "help";
    case ui::CoreCursorType::IBeam: return "text";
    case ui::CoreCursorType::SizeAll: return "move";
    case ui::CoreCursorType::SizeNortheastSouthwest: return "nesw-resize";
    case ui::CoreCursorType::SizeNorthSouth: return "ns-resize";
    case ui::CoreCursorType::SizeNorthwestSoutheast: return "nwse-resize";
    case ui::CoreCursorType::SizeWestEast: return "ew-resize";
    case ui::CoreCursorType::UniversalNo: return "not-allowed";
    case ui::CoreCursorType::Wait: return "wait";
    default: return "default";
  }
}

// GDK's clipboard for the editor.
class GdkClipboardAdapter final : public IClipboard {
 public:
  // Borrows the clipboard, which belongs to the display, and takes no reference.
  explicit GdkClipboardAdapter(GdkClipboard* c) : clipboard_(c) {}
  void WriteText(const String& text) override { gdk_clipboard_set_text(clipboard_, text.ToUtf8().c_str()); }
  // The read completes later from the main loop, so `done` is moved to the heap and its address
  // travels as the callback data. When the clipboard has no text or the read fails, `done` is not
  // called.
  void ReadText(std::function<void(const String&)> done) override {
    auto* cb = new std::function<void(const String&)>(std::move(done));
    gdk_clipboard_read_text_async(
        clipboard_, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes the callback back into an owner, so it is freed whether or not there was text.
          std::unique_ptr<std::function<void(const String&)>> fn(static_cast<std::function<void(const String&)>*>(data));
          char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
          if (text) {
            (*fn)(String::FromUtf8(text));
            g_free(text);
          }
        },
        cb);
  }

 private:
  GdkClipboard* clipboard_;
};

// With VELKIN_FIRST_FRAME_FD=n in the environment, the first frame that drew
// something writes one line to descriptor n (the start benchmark times the
// program's first frame by it).
void ReportFirstFrame() {
  const char* fd_text = std::getenv("VELKIN_FIRST_FRAME_FD");
  if (!fd_text || !*fd_text) return;
  char* end = nullptr;
  // The whole value must be a number: "3" is accepted, while "3x" stops at the x and is ignored,
  // as are negative and too large values.
  const long fd = std::strtol(fd_text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > INT32_MAX) return;
  static const char kLine[] = "first frame\n";
  // Writes 12 bytes, without the closing zero. A failed write is ignored.
  [[maybe_unused]] const ssize_t n = ::write(static_cast<int>(fd), kLine, sizeof(kLine) - 1);
}

}  // namespace

// Stays at one address for the window's life, because the signal handlers, the frame scheduler and
// the GLib sources point at it.
struct GtkXamlWindow::Impl {
  Ref<xaml::Window> window;
  InputRouter router;
  TreeRenderer renderer;
  // Our own reference. `overlay` and `area` are borrowed from its tree and are gone once the
  // window is destroyed.
  GtkWidget* gtk_window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* area = nullptr;
  GtkIMContext* im = nullptr;
  GMainLoop* loop = nullptr;
  // Set by Present and cleared when a close request is accepted. The destructor reads it to know
  // whether the window still has to be destroyed.
  bool open = false;
  // Starts true so that the first Pump queues a draw.
  bool dirty = true;
  // Counts the draws that changed the kept picture, not each time GTK asks for a repaint.
  std::uint64_t frames = 0;
  // Scroll events bring no position, so the wheel acts where the pointer was last seen.
  Point last_pointer{};
  bool caret_on = true;
  std::int64_t caret_due = 0;
  GtkXamlWindow* owner = nullptr;
  std::unique_ptr<WebViewHost> web;
  // Tests of the whole program read the window through it
  // ($VELKIN_INSPECT_SOCKET; null otherwise).
  std::unique_ptr<InspectChannel> inspect;
  // --- Redraw by regions ---
  // The picture kept between frames; only what changed is drawn into it.
  cairo_surface_t* backing = nullptr;
  std::size_t last_frame_elements = 0;

  // --- Frame clock ---
  // No fixed pump: work posted to the UI dispatcher wakes the loop (an idle
  // source), timers and the caret wake it at their due time, running
  // storyboards draw frames from GTK's frame clock (a tick callback), input
  // runs the work at once. An idle window waits and draws nothing.
  struct Wake {
    // True while an idle source is queued, so a burst of posts makes one source.
    std::atomic<bool> pending{false};
    Impl* impl = nullptr;  // the UI thread's only; null once the window is gone
  };
  // Shared with the queued idle sources, which may outlive the Impl; they find `impl` null then
  // and do nothing.
  std::shared_ptr<Wake> wake = std::make_shared<Wake>();
  guint timer_source = 0;
  // Lets PlanWake keep a timeout that is already right; -1 when none is planned.
  std::int64_t timer_due = -1;  // monotonic ticks the timeout is set for
  guint tick_id = 0;
  struct Scheduler final : IFrameScheduler {
    Impl* im = nullptr;
    void AnimationsStarted() override { im->StartTicks(); }
    void TimersChanged() override { im->PlanWake(); }
    // A change made outside the loop (a handler the program runs itself)
    // wakes the window to show it.
    void DamageRecorded() override { im->WakeSoon(); }
  } scheduler;

  explicit Impl(Ref<xaml::Window> w) : window(w), router(w) {
    RenderDamage::Track(true);
    // Frame clock.
    wake->impl = this;
    // Set before Install, since the scheduler's hooks use it without a check.
    scheduler.im = this;
    FrameRequests::Install(&scheduler);
    if (auto d = window->Dispatcher()) {
      // The handler holds only a weak pointer, so a dispatcher that keeps it longer does not keep
      // the Wake alive.
      std::weak_ptr<Wake> weak = wake;
      d->SetWakeHandler([weak] {
        // Does nothing when the window is gone or a run is already queued.
        auto state = weak.lock();
        if (!state || state->pending.exchange(true)) return;
        g_idle_add_full(
            G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
              // `pending` is cleared before Pump runs: work posted during Pump then queues another
              // source and is not lost. The heap copy of the shared pointer is freed by the notify
              // function, even if the source never runs.
              auto* st = static_cast<std::shared_ptr<Wake>*>(data);
              (*st)->pending = false;
              if ((*st)->impl) (*st)->impl->Pump();
              return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Wake>(std::move(state)),
            +[](gpointer data) { delete static_cast<std::shared_ptr<Wake>*>(data); });
      });
    }
  }
  // The owner's destructor has stopped the frame clock by now; this second call finds the ids at
  // zero and removes nothing.
  ~Impl() {
    StopFrameClock();
    if (backing) cairo_surface_destroy(backing);
    RenderDamage::Track(false);
  }

  // Frame clock: nothing wakes the window any more (it is going).
  void StopFrameClock() {
    // Each source id is zeroed after removal, so the method can run again. It has to run first
    // while `area` still exists, because the tick callback is removed from that widget.
    if (soon_source) g_source_remove(soon_source);
    soon_source = 0;
    wake->impl = nullptr;
    if (auto d = window->Dispatcher()) d->SetWakeHandler({});
    // Another window may have installed its scheduler since; only our own is taken out.
    if (FrameRequests::Installed() == &scheduler) FrameRequests::Install(nullptr);
    if (timer_source) g_source_remove(timer_source);
    timer_source = 0;
    if (tick_id && area) gtk_widget_remove_tick_callback(area, tick_id);
    tick_id = 0;
    // From here WakeSoon, StartTicks and PlanWake do nothing, so late changes cannot arm new
    // sources on a window that is going.
    stopped = true;
  }
  bool stopped = false;
  guint soon_source = 0;

  // Frame clock: runs the loop's work once more, soon (UI thread).
  void WakeSoon() {
    // Many changes in one go share a single queued run.
    if (stopped || soon_source) return;
    soon_source = g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* s = static_cast<Impl*>(data);
          // Zeroed before Pump, so that a change made during it can queue a further run.
          s->soon_source = 0;
          s->Pump();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // Frame clock: frames from GTK while a storyboard runs.
  void StartTicks() {
    // One callback is enough for all storyboards. Before the widgets are built there is no area;
    // the constructor's first Pump starts the ticks then, if any animation runs.
    if (tick_id || !area || stopped) return;
    tick_id = gtk_widget_add_tick_callback(
        area,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          auto* s = static_cast<Impl*>(data);
          s->Pump();
          // Asked after Pump, which may have ended the last storyboard. Clearing the id lets the
          // next one start the ticks again.
          if (UiTimePump::HasAnimations()) return G_SOURCE_CONTINUE;
          s->tick_id = 0;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  // Frame clock: one timeout at the earliest due timer tick or caret blink.
  void PlanWake() {
    if (stopped) return;
    // Negative when no timer is waiting; the caret and the web views below can only bring the time
    // forward.
    std::int64_t due = UiTimePump::NextDueTicks();
    const std::int64_t now = Clock::MonotonicTicks();
    if (caret_editing) {
      // `caret_due` is counted on GLib's clock and `now` on Clock's, so only the distance is
      // carried over: a blink 2000000 ticks ahead becomes now + 2000000, or 200 ms from now. A
      // blink already past counts as due now.
      const std::int64_t caret = now + std::max<std::int64_t>(0, caret_due - g_get_monotonic_time() * 10);
      if (due < 0 || caret < due) due = caret;
    }
    // Web views follow their elements' calls (not all of them properties):
    // looked at every 50 ms while any is shown.
    if (web && web->ViewCount() > 0) {
      const std::int64_t web_due = now + 50 * Clock::kTicksPerMillisecond;
      if (due < 0 || web_due < due) due = web_due;
    }
    // Nothing to do when the same time is already armed, or when there was and is nothing to wait
    // for.
    if (due == timer_due && (timer_source || due < 0)) return;
    if (timer_source) g_source_remove(timer_source);
    timer_source = 0;
    timer_due = due;
    if (due < 0) return;
    // An overdue time waits 0 ticks and a distant one at most a minute. The division below rounds
    // up: 25000 ticks become 3 ms, since waking after 2 would be before the due time and find
    // nothing to run.
    const std::int64_t wait_ticks = std::clamp<std::int64_t>(due - now, 0, kMaxWaitMs * Clock::kTicksPerMillisecond);
    // At least 1 ms: a due time the work does not move cannot spin the loop.
    const auto ms = std::max<guint>(1, static_cast<guint>((wait_ticks + Clock::kTicksPerMillisecond - 1) /
                                                          Clock::kTicksPerMillisecond));
    timer_source = g_timeout_add(
        ms,
        +[](gpointer data) -> gboolean {
          auto* s = static_cast<Impl*>(data);
          // GLib removes this source on return, so both fields are reset before Pump; PlanWake
          // would otherwise take it for a timeout still to come.
          s->timer_source = 0;
          s->timer_due = -1;
          s->Pump();
          return G_SOURCE_REMOVE;
        },
        this);
  }
  // Pump's last finding on whether a text box has the focus; PlanWake reads it to include the
  // caret's blink.
  bool caret_editing = false;

  // Redraw by regions: the focused element's caret and selection are not
  // properties; it is redrawn after input and at each blink.
  static void DamageFocused() {
    // Does nothing when no element has the focus.
    if (auto focused = as<UIElement>(FocusManager::GetFocusedElement())) RenderDamage::ElementChanged(*focused);
  }

  // The input handlers end here and not in Pump: a moved caret or selection leaves no damage of
  // its own and would stay undrawn.
  void Touch() {
    DamageFocused();
    Pump();
  }

  // Runs the UI work that is due; asks for a frame when anything happened.
  void Pump() {
    auto dispatcher = window->Dispatcher();
    // Timers and layout can post new work, so the round repeats until the dispatcher is empty. The
    // limit of 16 keeps work that posts itself again from holding up GTK's loop; what is left
    // waits for a later run. Without a dispatcher one round is made.
    for (int i = 0; i < 16; ++i) {
      if (dispatcher) dispatcher->RunUntilIdle();
      UiTimePump::Pump();
      LayoutManager::UpdateLayout();
      if (!dispatcher || dispatcher->PendingCount() == 0) break;
    }
    // Redraw by regions: a frame only when something shown changed.
    if (renderer.NeedsFrame(*window)) dirty = true;
    // The caret blinks only while a text box has the focus.
    const bool editing = IsEditableText(FocusManager::GetFocusedElement());
    const std::int64_t now = g_get_monotonic_time() * 10;
    // Turns the caret over and sets the next blink 530 ms from now, not from the missed time, so a
    // long pause does not cause a run of quick blinks.
    if (editing && now >= caret_due) {
      caret_on = !caret_on;
      caret_due = now + kCaretBlinkTicks;
      DamageFocused();
      dirty = true;
    }
    // Reset so that a caret hidden by its last blink is not left off when the focus leaves.
    if (!editing) caret_on = true;
    // This and `caret_due` must be up to date before PlanWake, which computes the next wake from
    // them.
    caret_editing = editing;  // frame clock
    if (UiTimePump::HasAnimations()) StartTicks();
    PlanWake();
    UpdateCursor();
    // Comes after the layout rounds, so the web views are matched to elements that have been laid
    // out.
    if (web) web->Sync(*window);
    // Cleared when the draw is queued, not when it is done: a change in between sets it again and
    // asks for another frame.
    if (dirty && area) {
      dirty = false;
      gtk_widget_queue_draw(area);
    }
  }

  // A null pointer cursor in the layer means a hidden pointer, GTK's "none". The name is compared
  // first because this runs with each Pump and the cursor seldom changes.
  void UpdateCursor() {
    if (!area) return;
    const auto& c = window->CoreWindow()->PointerCursor();
    const char* name = c ? CursorName(c->Type()) : "none";
    const char* now = nullptr;
    if (GdkCursor* current = gtk_widget_get_cursor(area)) now = gdk_cursor_get_name(current);
    if (!now || g_strcmp0(now, name) != 0) gtk_widget_set_cursor_from_name(area, name);
  }

  void Resized(int w, int h) {
    // The view state goes first, so whatever reacts to the new size already finds the state that
    // belongs to it.
    ApplicationView::SetValueForTest(ApplicationView::StateForSize(w, h));
    window->SetSizeForTest(w, h);
    Touch();
  }

  // Redraw by regions: the changed places are drawn into the kept picture,
  // which is then shown whole.
  void Draw(cairo_t* cr) {
    // Layout may have gone stale between the queued draw and this call, and the damage has to be
    // measured on current positions.
    LayoutManager::UpdateLayout();
    renderer.CaretVisible(caret_on);
    renderer.PreeditText(router.PreeditText());
    // At least one pixel each way, so the surface has a usable size before the widget gets its
    // own.
    const int w = std::max(1, gtk_widget_get_width(area)), h = std::max(1, gtk_widget_get_height(area));
    // On the first draw and after each change of size the picture starts empty, so everything is
    // marked for drawing; damage alone would leave the rest blank.
    if (!backing || cairo_image_surface_get_width(backing) != w || cairo_image_surface_get_height(backing) != h) {
      if (backing) cairo_surface_destroy(backing);
      backing = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
      renderer.InvalidateAll();
    }
    cairo_t* into = cairo_create(backing);
    // An empty result means nothing changed: the frame is not counted, and the kept picture is
    // just painted again below.
    if (!renderer.DrawWindowDamage(into, *window).empty()) {
      if (++frames == 1) ReportFirstFrame();
      last_frame_elements = renderer.DrawnCount();
    }
    cairo_destroy(into);
    cairo_surface_flush(backing);
    // GTK wants the full content at each draw, even when only a small part of the picture is new.
    cairo_set_source_surface(cr, backing, 0, 0);
    cairo_paint(cr);
  }
};

// Returns false without a display, where gtk_init would end the program.
bool GtkXamlWindow::OpenDisplay() { return gtk_init_check(); }

GtkXamlWindow::GtkXamlWindow(Ref<xaml::Window> window, const std::string& title, int width, int height)
    : impl_(std::make_unique<Impl>(std::move(window))) {
  // This address is the data of the handlers connected below. They need no disconnecting as long
  // as the widgets end before the Impl does.
  Impl* im = impl_.get();
  im->owner = this;
  // Its renderer fetches and reports the http(s) pictures it draws.
  media::imaging::BitmapImage::CountWindowRemoteLoader(+1);
  // Installed before the Pump at the end, which does the first layout of this window.
  InstallPangoTextMeasurer();
  im->gtk_window = gtk_window_new();
  // Our own reference, so the pointer stays valid after GTK destroys a closed window; the
  // destructor gives it back.
  g_object_ref_sink(im->gtk_window);
  gtk_window_set_title(GTK_WINDOW(im->gtk_window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(im->gtk_window), width, height);
  im->overlay = gtk_overlay_new();
  im->area = gtk_drawing_area_new();
  // Without this the area could not take the focus on a click, and the key and focus controllers
  // would hear nothing.
  gtk_widget_set_focusable(im->area, TRUE);
  gtk_widget_set_hexpand(im->area, TRUE);
  gtk_widget_set_vexpand(im->area, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(im->overlay), im->area);
  gtk_window_set_child(GTK_WINDOW(im->gtk_window), im->overlay);
  // Web views are real widgets laid over the drawing area, so the area has to be the overlay's
  // main child.
  im->web = std::make_unique<WebViewHost>(im->overlay);
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(im->area),
      [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) { static_cast<Impl*>(data)->Draw(cr); }, im, nullptr);
  g_signal_connect(im->area, "resize", Cb(+[](GtkDrawingArea*, int w, int h, gpointer data) {
                     static_cast<Impl*>(data)->Resized(w, h);
                   }),
                   im);

  // Pointer.
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", Cb(+[](GtkEventControllerMotion* c, double x, double y, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     s->last_pointer = {x, y};
                     s->router.PointerMoved({x, y}, ToModifiers(gtk_event_controller_get_current_event_state(
                                                        GTK_EVENT_CONTROLLER(c))));
                     s->Touch();
                   }),
                   im);
  g_signal_connect(motion, "leave", Cb(+[](GtkEventControllerMotion*, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     s->router.PointerLeft();
                     s->Touch();
                   }),
                   im);
  gtk_widget_add_controller(im->area, motion);

  GtkGesture* click = gtk_gesture_click_new();
  // Button 0 means any button; the gesture listens only to the primary one by default.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  g_signal_connect(click, "pressed", Cb(+[](GtkGestureClick* g, int n, double x, double y, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     gtk_widget_grab_focus(s->area);
                     const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
                     const auto mods = ToModifiers(gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g)));
                     s->last_pointer = {x, y};
                     // `n` is the number of clicks in a row, 2 for a double click. Only the
                     // secondary button is told apart; a middle click goes in as a primary one.
                     s->router.PointerPressed({x, y}, button == GDK_BUTTON_SECONDARY, n, mods);
                     s->Touch();
                   }),
                   im);
  g_signal_connect(click, "released", Cb(+[](GtkGestureClick* g, int, double x, double y, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(g));
                     const auto mods = ToModifiers(gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(g)));
                     s->router.PointerReleased({x, y}, button == GDK_BUTTON_SECONDARY, mods);
                     s->Touch();
                   }),
                   im);
  gtk_widget_add_controller(im->area, GTK_EVENT_CONTROLLER(click));

  GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", Cb(+[](GtkEventControllerScroll* c, double dx, double dy, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     // GTK counts notches, positive downwards; the router takes 120 a notch,
                     // positive upwards. One notch down (dy = 1) gives -120 and half a notch up
                     // gives 60. Only the vertical part of a wheel is used, while touchpads report
                     // distances for both axes.
                     if (gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL) {
                       s->router.Wheel(s->last_pointer, static_cast<std::int32_t>(std::lround(-dy * 120)));
                     } else {
                       s->router.ScrollPixels(s->last_pointer, dx, dy);
                     }
                     s->Touch();
                     return TRUE;
                   }),
                   im);
  gtk_widget_add_controller(im->area, scroll);

  // Keys and the input method.
  im->im = gtk_im_multicontext_new();
  // Tells the input method which widget, and so which surface, its text belongs to.
  gtk_im_context_set_client_widget(im->im, im->area);
  g_signal_connect(im->im, "commit", Cb(+[](GtkIMContext*, const char* text, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     s->router.CommitText(String::FromUtf8(text ? text : ""));
                     s->Touch();
                   }),
                   im);
  g_signal_connect(im->im, "preedit-changed", Cb(+[](GtkIMContext* ctx, gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     char* text = nullptr;
                     // GTK allocates the string for the caller, hence the g_free. An empty one is
                     // passed on too, since that is how the end of a composition shows.
                     gtk_im_context_get_preedit_string(ctx, &text, nullptr, nullptr);
                     s->router.Preedit(String::FromUtf8(text ? text : ""));
                     g_free(text);
                     s->Touch();
                   }),
                   im);
  GtkEventController* keys = gtk_event_controller_key_new();
  // The input method sees the keys first. What it takes arrives as "commit" or "preedit-changed"
  // and does not reach "key-pressed", so typed text is not entered twice.
  gtk_event_controller_key_set_im_context(GTK_EVENT_CONTROLLER_KEY(keys), im->im);
  g_signal_connect(keys, "key-pressed", Cb(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                       gpointer data) -> gboolean {
                     auto* s = static_cast<Impl*>(data);
                     const VirtualKey key = ToVirtualKey(keyval);
                     if (key == VirtualKey::None) return FALSE;
                     const bool took = s->router.KeyDown(key, ToModifiers(state));
                     s->Touch();
                     // When the router did not take the key, FALSE lets GTK offer it to other
                     // handlers.
                     return took;
                   }),
                   im);
  g_signal_connect(keys, "key-released", Cb(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                                        gpointer data) {
                     auto* s = static_cast<Impl*>(data);
                     const VirtualKey key = ToVirtualKey(keyval);
                     if (key == VirtualKey::None) return;
                     s->router.KeyUp(key, ToModifiers(state));
                     s->Touch();
                   }),
                   im);
  gtk_widget_add_controller(im->area, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  // The input method composes only between these two calls, so it has to follow the area's focus.
  g_signal_connect(focus, "enter", Cb(+[](GtkEventControllerFocus*, gpointer data) {
                     gtk_im_context_focus_in(static_cast<Impl*>(data)->im);
                   }),
                   im);
  g_signal_connect(focus, "leave", Cb(+[](GtkEventControllerFocus*, gpointer data) {
                     gtk_im_context_focus_out(static_cast<Impl*>(data)->im);
                   }),
                   im);
  gtk_widget_add_controller(im->area, focus);

  im->router.Editor().SetClipboard(std::make_shared<GdkClipboardAdapter>(gtk_widget_get_clipboard(im->area)));

  g_signal_connect(im->gtk_window, "close-request", Cb(+[](GtkWindow*, gpointer data) -> gboolean {
                     auto* s = static_cast<Impl*>(data);
                     // The program closes the window itself, later.
                     if (s->owner->on_close_request && s->owner->on_close_request()) return TRUE;
                     s->open = false;
                     if (s->owner->on_closed) s->owner->on_closed();
                     if (s->loop) g_main_loop_quit(s->loop);
                     return FALSE;
                   }),
                   im);
  // The channel reads the Impl through this callback, so the destructor drops it first.
  im->inspect = InspectChannel::FromEnvironment(im->window, [im] {
    return InspectChannel::FrameState{im->frames, im->dirty || im->renderer.NeedsFrame(*im->window)};
  });
  // Frame clock: no fixed pump (see Impl); the first run plans the wakes.
  im->Pump();
}

GtkXamlWindow::~GtkXamlWindow() {
  media::imaging::BitmapImage::CountWindowRemoteLoader(-1);
  Impl* im = impl_.get();
  im->inspect.reset();
  // Needs the drawing area for its tick callback, so it comes before the window is destroyed.
  im->StopFrameClock();  // frame clock
  im->web.reset();
  if (im->gtk_window) {
    // After an accepted close GTK has already destroyed the window, and only our reference is left
    // to release.
    if (im->open) gtk_window_destroy(GTK_WINDOW(im->gtk_window));
    g_object_unref(im->gtk_window);
  }
  if (im->im) g_object_unref(im->im);
  if (im->loop) g_main_loop_unref(im->loop);
  // Let GTK finish tearing the window down.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void GtkXamlWindow::Present() {
  // Set before Run is called, since Run returns at once for a window that is not open.
  impl_->open = true;
  gtk_window_present(GTK_WINDOW(impl_->gtk_window));
  impl_->Touch();
}

// Leaves `open` true, so a running loop goes on and Present can show the window again.
void GtkXamlWindow::Hide() { gtk_widget_set_visible(impl_->gtk_window, FALSE); }

void GtkXamlWindow::Run() {
  // The loop is made on first use and kept for later runs. If the window was closed before this
  // call there is no wait, because nothing would come to end it.
  if (!impl_->loop) impl_->loop = g_main_loop_new(nullptr, FALSE);
  if (impl_->open) g_main_loop_run(impl_->loop);
}

// Has no effect before the first Run, and is not remembered for it.
void GtkXamlWindow::Quit() {
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

// Returns whether anything was run; with `may_block` false it comes back at once when nothing is
// ready.
bool GtkXamlWindow::Iterate(bool may_block) { return g_main_context_iteration(nullptr, may_block); }
bool GtkXamlWindow::IsOpen() const { return impl_->open; }
std::uint64_t GtkXamlWindow::FramesDrawn() const { return impl_->frames; }
std::size_t GtkXamlWindow::LastFrameElements() const { return impl_->last_frame_elements; }
InputRouter& GtkXamlWindow::Router() { return impl_->router; }
std::size_t GtkXamlWindow::WebViewCount() const { return impl_->web ? impl_->web->ViewCount() : 0; }

unsigned long GtkXamlWindow::NativeX11Window() const {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(impl_->gtk_window));
  // 0 before the window has a surface, and on a backend other than X11.
  if (!surface || !GDK_IS_X11_SURFACE(surface)) return 0;
  return gdk_x11_surface_get_xid(surface);
}

// Renders GTK's own widget tree off screen, so web views over the area are part of the picture. It
// needs a window that has been laid out and has a renderer; without them it returns false and
// writes no file.
bool GtkXamlWindow::SaveScreenshot(const std::string& path) {
  GtkWidget* w = impl_->gtk_window;
  const int width = gtk_widget_get_width(w), height = gtk_widget_get_height(w);
  if (width <= 0 || height <= 0) return false;
  GdkPaintable* paintable = gtk_widget_paintable_new(w);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  // Frees the snapshot and hands over what was recorded, which is null when nothing was drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  if (node) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(w));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    if (renderer) {
      GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
      ok = texture && gdk_texture_save_to_png(texture, path.c_str());
      if (texture) g_object_unref(texture);
    }
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return ok;
}

}  // namespace platform::xaml::window
