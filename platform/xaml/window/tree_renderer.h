// Drawing of the arranged element tree with cairo: what the window shows,
// and what the offscreen tests and the bench draw into image surfaces.
//
// Each element is drawn at its arranged place (VisualOffset, then its
// RenderTransform about RenderTransformOrigin, then a PlaneProjection as its
// nearest affine map), clipped to its arranged rectangle (a Canvas does not
// clip its children), with its Opacity applied to itself and its subtree as
// one group. Panels and controls without a template fill their Background;
// borders and template-less controls draw their BorderBrush over
// BorderThickness with CornerRadius; brushes are solid colours, linear
// gradients (points relative to the element) and image brushes; text
// elements draw through pango with the same layout the measure used;
// images are the layer's bitmaps (WriteableBitmap pixels, or a BitmapImage
// whose PNG file is read from the package or a local path and decoded
// through platform/imaging). The window adds, above its content, the open
// popups and a showing message dialog as an overlay.
//
// Contract: the tree must be arranged (the layout pass ran); drawing changes
// nothing in it, except that a BitmapImage decoded here for the first time
// gets ImageOpened posted to the UI dispatcher. Elements wholly outside the
// clip are skipped. Threading: UI thread only. Failures: none thrown; an
// image that cannot be read or decoded is not drawn (and not retried).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/ui_element.h"
#include "platform/xaml/window.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_region cairo_region_t;

namespace platform::xaml::window {

// Where the message dialog overlay puts its parts in a window of `size`
// (the renderer draws them there and the input router hit-tests them).
struct DialogLayout {
  Rect band;                  // the dialog across the window
  Rect title;                 // the title line
  Rect content;               // the message
  std::vector<Rect> commands; // the command buttons, first command first
};
DialogLayout LayoutMessageDialog(Size window, std::size_t command_count);

// The UTF-16 index of the character boundary nearest to `local` (the box's
// coordinates) in a text box showing `shown` as the renderer draws it.
std::int32_t EditTextIndexAt(const controls::Control& box, const String& shown, bool wrap, Point local);

class TreeRenderer {
 public:
  TreeRenderer();
  ~TreeRenderer();
  TreeRenderer(const TreeRenderer&) = delete;
  TreeRenderer& operator=(const TreeRenderer&) = delete;

  // Draws `element` and its subtree at its arranged place in the parent's
  // coordinates (the current transform of `cr`).
  void DrawElement(cairo_t* cr, const Ref<UIElement>& element);
  // Draws the whole window: a white background, the content, the open
  // popups in their opening order, then a showing message dialog.
  void DrawWindow(cairo_t* cr, const xaml::Window& window);

  // --- Redraw by regions ---
  // Redraws into `cr` only what changed since the last call, as the layer
  // recorded it (RenderDamage must be tracking): the union of the changed
  // elements' old and new rectangles, clipped to it, so elements outside
  // are not drawn. The surface behind `cr` must keep the previous frame and
  // `cr`'s transform maps window coordinates. The whole window is drawn at
  // the first call, after InvalidateAll, and when the window's size, its
  // content, the open popups or the showing dialog changed. Answers the
  // redrawn rectangles (empty: nothing was drawn).
  std::vector<Rect> DrawWindowDamage(cairo_t* cr, const xaml::Window& window);
  // Whether DrawWindowDamage has something to draw.
  bool NeedsFrame(const xaml::Window& window) const;
  void InvalidateAll() { have_frame_ = false; }
  // Where `e` lies in the window now (bounding box, clipped by its
  // ancestors); empty when it is not shown in `window`.
  static Rect WindowBoundsOf(const UIElement& e, const xaml::Window& window);

  // Whether the caret of the focused text box is in its visible phase.
  void CaretVisible(bool visible) { caret_visible_ = visible; }
  // The input method's text being composed, drawn underlined at the caret
  // of the focused TextBox or RichEditBox (never in a PasswordBox); empty
  // when nothing is composed.
  void PreeditText(String text) { preedit_ = std::move(text); }
  // Elements drawn by the last call (tests and the bench).
  std::size_t DrawnCount() const { return drawn_; }
  // Forgets decoded images (they are read again when next drawn).
  void ClearImageCache();

 private:
  struct Impl;
  void Draw(cairo_t* cr, UIElement& e, int depth);
  // Redraw by regions: `to_window` maps the parent's coordinates to the
  // window's, `clip` is what the ancestors leave visible (window coordinates).
  void Draw(cairo_t* cr, UIElement& e, int depth, const Matrix& to_window, Rect clip);
  void DrawPresented(cairo_t* cr, const controls::SwapChainBackgroundPanel& panel, Size size);
  struct Shown {
    const void* content = nullptr;
    std::vector<const void*> popups;
    const void* dialog = nullptr;
    Rect bounds;
    bool operator==(const Shown&) const = default;
  };
  static Shown ShownOf(const xaml::Window& window);
  std::unique_ptr<Impl> impl_;
  bool tracking_ = false;
  cairo_region_t* damage_region_ = nullptr;  // while a partial frame draws
  bool have_frame_ = false;
  Shown shown_;
  bool caret_visible_ = true;
  String preedit_;
  std::size_t drawn_ = 0;
};

}  // namespace platform::xaml::window
