/*
 * Collects, per thread, what must be redrawn: old rectangles, changed elements, or one flag for
 * the whole window. Reports come from the change observer or from direct calls, gather in one
 * pending record and leave through Take, after which the next report counts as the first again and
 * wakes the window. The renderer fills a second set, the objects it drew with, which decides
 * whether a changed non-element matters. Reports are dropped until Track(true).
 */
#include "platform/xaml/render_damage.h"

#include <unordered_set>

#include "platform/xaml/frame_requests.h"
#include "platform/xaml/ui_element.h"

namespace platform::xaml {
namespace {

// Bounds the bookkeeping: past these the window is simply redrawn whole.
constexpr std::size_t kMaxElements = 4096;
constexpr std::size_t kMaxDrawnObjects = 65536;

struct DamageState {
  bool tracking = false;
  RenderDamage::Pending pending;
  // The elements in pending.elements, by address. The Ref held there keeps each one alive, so an
  // address cannot be reused while it is listed; both must be emptied together.
  std::unordered_set<const UIElement*> queued;
  // Compared by address and never dereferenced, so an entry may outlive its object.
  std::unordered_set<const Object*> drawn_objects;
  bool drawn_overflow = false;  // more than the set holds: any change redraws all
  // Tells the window when the first change after a frame comes.
  void WakeIf(bool was_empty) const {
    if (was_empty && !pending.Empty()) FrameRequests::DamageRecorded();
  }
};

DamageState& S() {
  thread_local DamageState s;
  return s;
}

void Observe(DependencyObject& o) {
  if (auto* e = dynamic_cast<UIElement*>(&o)) RenderDamage::ElementChanged(*e);
  else RenderDamage::ObjectChanged(o);
}

}  // namespace

void RenderDamage::Track(bool on) {
  DamageState& s = S();
  s.tracking = on;
  s.pending = {};
  s.queued.clear();
  s.drawn_objects.clear();
  s.drawn_overflow = false;
  DependencyObject::SetChangeObserver(on ? &Observe : nullptr);
}

bool RenderDamage::Tracking() { return S().tracking; }

void RenderDamage::ElementChanged(UIElement& e) {
  DamageState& s = S();
  if (!s.tracking || s.pending.all || !e.IsLive()) return;
  if (s.queued.size() >= kMaxElements) {
    InvalidateAll();
    return;
  }
  const bool was_empty = s.pending.Empty();
  const Rect old = e.LastDrawnBounds();
  if (old.Width > 0 && old.Height > 0) s.pending.rects.push_back(old);
  if (s.queued.insert(&e).second) s.pending.elements.emplace_back(&e);
  s.WakeIf(was_empty);
}

void RenderDamage::ObjectChanged(const DependencyObject& o) {
  DamageState& s = S();
  if (!s.tracking || s.pending.all) return;
  if (s.drawn_overflow || s.drawn_objects.count(static_cast<const Object*>(&o))) InvalidateAll();
}

void RenderDamage::AddWindowRect(Rect r) {
  DamageState& s = S();
  // Written as !(x > 0) so that a NaN size is refused along with zero and negative ones.
  if (!s.tracking || s.pending.all || !(r.Width > 0) || !(r.Height > 0)) return;
  const bool was_empty = s.pending.Empty();
  s.pending.rects.push_back(r);
  s.WakeIf(was_empty);
}

void RenderDamage::InvalidateAll() {
  DamageState& s = S();
  if (!s.tracking) return;
  const bool was_empty = s.pending.Empty();
  s.pending = {};
  s.pending.all = true;
  s.queued.clear();
  s.WakeIf(was_empty);
}

void RenderDamage::NoteDrawnObject(const Object* o) {
  DamageState& s = S();
  if (!s.tracking || !o) return;
  if (s.drawn_objects.size() >= kMaxDrawnObjects) {
    s.drawn_overflow = true;
    return;
  }
  s.drawn_objects.insert(o);
}

void RenderDamage::ForgetDrawnObjects() {
  S().drawn_objects.clear();
  S().drawn_overflow = false;
}

RenderDamage::Pending RenderDamage::Take() {
  DamageState& s = S();
  Pending p = std::move(s.pending);
  // Moving leaves the all flag as it was; without this reset one full redraw would block every
  // later report.
  s.pending = {};
  s.queued.clear();
  return p;
}

bool RenderDamage::HasPending() { return !S().pending.Empty(); }

}  // namespace platform::xaml
