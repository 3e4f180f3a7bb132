// What changed in the live element tree since the window last drew it, so
// that the window redraws only those places.
//
// While a window tracks (Track(true)), the layer reports here: an element
// whose property changed, whose measure or arrangement was invalidated,
// whose arranged place or size moved, or that left its parent; and any other
// object (brush, gradient stop, transform, picture) whose property changed.
// An element's damage is the rectangle the renderer last drew it in (kept on
// the element, LastDrawnBounds) and, at the next frame, where it is now; an
// object that the last frames drew with (NoteDrawnObject) damages the whole
// window, other objects nothing. The first record after the window took the
// last ones is announced through FrameRequests::DamageRecorded, so that a
// change made outside the window's loop is drawn. Nothing is recorded while
// no window tracks, so the headless layer and its tests pay nothing.
//
// Threading: the UI thread only (the state is per thread). Failures: none.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/platform.h"
#include "platform/xaml/value_types.h"

namespace platform::xaml {

class DependencyObject;
class UIElement;

class RenderDamage {
 public:
  // Starts or stops recording (stopping forgets what was recorded).
  static void Track(bool on);
  static bool Tracking();

  // The layer's reports.
  static void ElementChanged(UIElement& e);
  static void ObjectChanged(const DependencyObject& o);
  // A rectangle of the window to redraw, and the whole window.
  static void AddWindowRect(Rect r);
  static void InvalidateAll();

  // Objects the renderer drew with (a change inside one redraws the window).
  static void NoteDrawnObject(const Object* o);
  static void ForgetDrawnObjects();

  struct Pending {
    bool all = false;
    std::vector<Rect> rects;                // old places, window coordinates
    std::vector<Ref<UIElement>> elements;   // their new places are asked at the frame
    bool Empty() const { return !all && rects.empty() && elements.empty(); }
  };
  // Takes what was recorded since the last call.
  static Pending Take();
  // Whether anything is waiting (the window asks for a frame then).
  static bool HasPending();
};

}  // namespace platform::xaml
