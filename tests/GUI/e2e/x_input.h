// Input and pictures through the X server, as a person's mouse and keyboard
// give them: clicks and keys made with the XTest extension, text typed
// character by character (a character the keyboard map has on a key without
// a modifier types on that key; each other one the test types is bound,
// before the program starts, to a keycode of its own: one the map leaves
// free, else one of the map's vendor keys, so that capitals, Cyrillic
// letters and emoji type as they are, without an input method or a change of
// layout while the program runs), and pictures of a window read back from
// the server.
//
// One thread; the display connection is the test's own.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Last: X11 defines names that other headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Status
#undef Bool

namespace e2e_test {

// The code points of a UTF-8 text (invalid bytes are skipped).
inline std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > utf8.size()) {
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

class XInput {
 public:
  XInput() = default;
  ~XInput() {
    if (display_) XCloseDisplay(display_);
  }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool Open(const std::string& name) {
    display_ = XOpenDisplay(name.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  Display* Native() const { return display_; }

  // Binds every character of `texts` to a free keycode (unshifted), once.
  bool BindCharacters(const std::vector<std::string>& texts) {
    int first = 0, last = 0;
    XDisplayKeycodes(display_, &first, &last);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &per);
    if (!map) return false;
    // Spare keycodes: the free ones first (taken last from the back), then
    // those of vendor keys (XF86 keysyms), which no step of the test uses.
    std::vector<int> spare, vendor;
    std::map<KeySym, int> unshifted;
    for (int code = last; code >= first; --code) {
      const KeySym* syms = map + (code - first) * per;
      bool used = false;
      for (int j = 0; j < per; ++j) used = used || syms[j] != 0;
      if (!used) spare.push_back(code);
      if (syms[0] >= 0x10080000 && syms[0] <= 0x1008FFFF) vendor.push_back(code);
      if (syms[0] != 0 && unshifted.count(syms[0]) == 0) unshifted[syms[0]] = code;
    }
    XFree(map);
    spare.insert(spare.begin(), vendor.begin(), vendor.end());
    for (const std::string& text : texts) {
      for (char32_t cp : CodePoints(text)) {
        if (codes_.count(cp) != 0) continue;
        // Latin-1 characters are their own keysyms; the others are Unicode keysyms.
        KeySym sym = cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x01000000 | cp);
        if (auto on_map = unshifted.find(sym); on_map != unshifted.end()) {
          codes_[cp] = on_map->second;
          continue;
        }
        if (spare.empty()) return false;
        const int code = spare.back();
        spare.pop_back();
        XChangeKeyboardMapping(display_, code, 1, &sym, 1);
        codes_[cp] = code;
      }
    }
    XSync(display_, False);
    return true;
  }

  // Types `utf8`; false when a character was not bound.
  bool Type(const std::string& utf8) {
    for (char32_t cp : CodePoints(utf8)) {
      auto it = codes_.find(cp);
      if (it == codes_.end()) return false;
      XTestFakeKeyEvent(display_, static_cast<unsigned>(it->second), True, 0);
      XTestFakeKeyEvent(display_, static_cast<unsigned>(it->second), False, 0);
    }
    XSync(display_, False);
    return true;
  }

  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }

  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }

  // A click of `button` (1 left, 3 right) at the screen point.
  void Click(int x, int y, unsigned button = 1) {
    MoveTo(x, y);
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }

  // One notch of the wheel at the screen point: down (button 5) or up (4).
  void Wheel(int x, int y, bool down) { Click(x, y, down ? 5 : 4); }

  // The mapped top-level window of process `pid` (_NET_WM_PID), 0 if none.
  Window WindowOf(long pid) {
    const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", True);
    if (pid_atom == 0) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success &&
          data != nullptr && items == 1 && format == 32 && *reinterpret_cast<unsigned long*>(data) ==
                                                               static_cast<unsigned long>(pid)) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) found = children[i];
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
  }

  // The screen point of a window point.
  void ToScreen(Window window, int x, int y, int* sx, int* sy) {
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, sx, sy, &child);
  }

  // The window's picture as the server shows it (RGB24), null on failure.
  cairo_surface_t* Picture(Window window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, window, &a) || a.width <= 0 || a.height <= 0) return nullptr;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < a.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
      for (int x = 0; x < a.width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
    cairo_surface_mark_dirty(out);
    XDestroyImage(image);
    return out;
  }

 private:
  Display* display_ = nullptr;
  std::map<char32_t, int> codes_;
};

}  // namespace e2e_test
