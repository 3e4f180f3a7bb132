// An opt-in window into the running program for tests of the whole program
// (tests/GUI/e2e): off unless the environment variable VELKIN_INSPECT_SOCKET
// names the path of a Unix socket to listen on. The path's folder must
// belong to the user and give no rights to group or others, and the socket
// must not exist yet; a process that connects must run as the same user
// (its credentials are checked). It reads what the window shows, changes
// nothing, and never answers a password box's text.
//
// Requests are lines (at most 256 bytes); each gets one answer:
//   "tree"          the elements of the window's content and open popups,
//                   depth first, one line each, then "end":
//                   id TAB parent TAB type TAB name TAB x TAB y TAB w TAB h
//                   TAB flags TAB text (x..h: the element's box in window
//                   pixels, cut to what its ancestors and the window leave
//                   visible when flags holds "s" (shown); flags: "s" shown,
//                   "f" has the focus, "d" disabled; text: the element's own
//                   text, tabs, line breaks and backslashes escaped as \t
//                   \n \\; a scroll viewer's text is its vertical offset,
//                   how far it scrolls and its extent: "offset/scrollable/
//                   extent"). Collapsed subtrees are left out.
//   "draw X Y W H"  that part of the window as the element tree draws it
//                   (a renderer of its own, the whole window drawn afresh):
//                   "png N" and a line break, then N bytes of PNG.
//   "frames"        "frames N due D": frames drawn so far, and 1 when the
//                   window still has something to draw, else 0.
// Anything else is answered "error". One client at a time; a second waits.
//
// Threading: the UI thread only (a watch on the window's GLib loop); a
// request is answered whole before the loop runs on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/xaml/window.h"

namespace platform::xaml::window {

class InspectChannel {
 public:
  struct FrameState {
    std::uint64_t frames = 0;
    bool due = false;
  };

  // The channel at $VELKIN_INSPECT_SOCKET, null when the variable is unset
  // or empty; a path that cannot be served is reported on stderr and gives
  // null too.
  static std::unique_ptr<InspectChannel> FromEnvironment(Ref<xaml::Window> window,
                                                         std::function<FrameState()> frames);
  ~InspectChannel();
  InspectChannel(const InspectChannel&) = delete;
  InspectChannel& operator=(const InspectChannel&) = delete;

  // The answer to one request line (without its line break), as sent.
  std::string Answer(const std::string& request);
  // The tree answer's lines for `window` (tests of the channel itself).
  static std::string TreeText(const xaml::Window& window);

 private:
  struct Impl;
  explicit InspectChannel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xaml::window
