/*
 * Serves a line-based request protocol on a Unix socket from the window's GLib loop.
 * FromEnvironment checks the path, binds the socket and starts a watch on the listener. When a
 * client connects, that watch gives way to one on the client, whose input Read splits into lines,
 * passes to Answer and sends back through Send. Answer lays the tree out before it walks it as
 * text or renders it to PNG. Impl holds both descriptors, both watches and the unfinished input,
 * and once the channel is up just one of the two watches is set, which keeps it to one client at a
 * time.
 */
#include "platform/xaml/window/inspect_channel.h"

#include <cairo.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/primitives.h"
#include "platform/xaml/controls/rich_edit_box.h"
#include "platform/xaml/controls/text.h"
#include "platform/xaml/window/tree_renderer.h"

namespace platform::xaml::window {

namespace inspect_detail {

namespace controls = platform::xaml::controls;
namespace documents = platform::xaml::documents;

// In bytes, counted without the line break. Read also caps all input not yet answered at four
// times this, 1024 bytes.
constexpr std::size_t kMaxRequest = 256;

// Appends in document order and recurses into spans, passing the same buffer down. Inline kinds
// other than runs, line breaks and spans add nothing, and spans nested past depth 16 are cut off,
// which bounds the recursion.
void AppendInlines(std::u16string& out, const Vector<Ref<documents::Inline>>& inlines, int depth) {
  if (depth > 16) return;
  for (std::uint32_t i = 0; i < inlines.Size(); ++i) {
    const Ref<documents::Inline> inl = inlines.GetAt(i);
    if (auto run = as<documents::Run>(inl)) {
      out += run->Text().View();
    } else if (as<documents::LineBreak>(inl)) {
      out += u'\n';
    } else if (auto span = as<documents::Span>(inl)) {
      AppendInlines(out, *span->Inlines(), depth + 1);
    }
  }
}

// The element's own text; never a password.
std::u16string OwnText(UIElement& e) {
  // The first cast that matches decides, so the order of the branches matters. An element that
  // matches none gives an empty string.
  std::u16string out;
  if (auto* block = dynamic_cast<controls::TextBlock*>(&e)) {
    out = block->Text().View();
    // Text set as a plain string wins; the inlines are walked when that string is empty.
    if (out.empty()) AppendInlines(out, *block->Inlines(), 0);
  } else if (auto* rich = dynamic_cast<controls::RichTextBlock*>(&e)) {
    const auto& blocks = rich->Blocks();
    for (std::uint32_t i = 0; i < blocks->Size(); ++i) {
      if (auto paragraph = as<documents::Paragraph>(blocks->GetAt(i))) {
        // The break goes between paragraphs, so empty paragraphs at the start leave no leading
        // break.
        if (!out.empty()) out += u'\n';
        AppendInlines(out, *paragraph->Inlines(), 0);
      }
    }
  } else if (auto* box = dynamic_cast<controls::TextBox*>(&e)) {
    out = box->Text().View();
  } else if (auto* edit = dynamic_cast<controls::RichEditBox*>(&e)) {
    if (edit->Document()) out = edit->Document()->Text().View();
  } else if (dynamic_cast<controls::PasswordBox*>(&e) != nullptr) {
    // Never answered.
  } else if (auto* viewer = dynamic_cast<controls::ScrollViewer*>(&e)) {
    // Where a scrolled list stands: its offset, how far it scrolls, its extent.
    out = Utf8ToUtf16(std::to_string(std::lround(viewer->VerticalOffset())) + "/" +
                      std::to_string(std::lround(viewer->ScrollableHeight())) + "/" +
                      std::to_string(std::lround(viewer->ExtentHeight())));
  } else if (auto* content = dynamic_cast<controls::ContentControl*>(&e)) {
    // Content that is an element rather than a string gives no text here; that element gets a line
    // of its own if the walk reaches it as a visual child.
    if (auto text = try_unbox<String>(content->Content())) out = text->View();
  }
  return out;
}

// Keeps a record on one line with a fixed number of tab-separated fields, whatever the text holds.
// Working byte by byte on UTF-8 is sound because bytes of multi-byte characters are 0x80 or above
// and cannot equal these ASCII ones. The backslash is doubled so that a reader can tell an escaped
// tab from a typed backslash followed by a t.
std::string Escaped(const std::u16string& text) {
  std::string out;
  for (char c : Utf16ToUtf8(text)) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
long Pixel(double v) { return std::lround(v); }

// State of one tree walk. Ids start at 1, so parent 0 marks a root, and they run on when Element
// is called for several roots on the same Walk.
struct Walk {
  explicit Walk(const xaml::Window& w) : window(w) {}
  const xaml::Window& window;
  std::ostringstream out;
  int next_id = 1;

  // Writes the element's line before visiting its children, so a parent's id is smaller than those
  // of its descendants and is known when they are written. Returning early leaves out the whole
  // subtree and uses up no id.
  void Element(UIElement& e, int parent, int depth) {
    if (depth > 256 || e.Visibility() == Visibility::Collapsed) return;
    const int id = next_id++;
    const Size size = e.RenderSize();
    Point origin{0, 0};
    // Without a transform the origin stays at 0,0.
    if (auto t = e.TransformToVisual(nullptr)) origin = t->TransformPoint({0, 0});
    Rect box{origin.X, origin.Y, size.Width, size.Height};
    const Rect shown = TreeRenderer::WindowBoundsOf(e, window);
    const bool is_shown = shown.Width > 0 && shown.Height > 0;
    // Cuts the box to its overlap with the visible part. A box at 10,10 sized 100x50 with visible
    // bounds at 50,0 sized 200x40 becomes 50,10 sized 60x30. An element that is not shown keeps
    // its full box and lacks the "s" flag.
    if (is_shown) {
      const double x0 = std::max(box.X, shown.X), y0 = std::max(box.Y, shown.Y);
      const double x1 = std::min(box.X + box.Width, shown.X + shown.Width);
      const double y1 = std::min(box.Y + box.Height, shown.Y + shown.Height);
      // The max with 0 keeps the size from going negative when the two rectangles do not meet.
      box = {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
    }
    std::string flags;
    if (is_shown) flags += 's';
    // Both sides are compared as Object pointers, since a UIElement pointer and an Object pointer
    // to the same object need not hold the same address.
    if (FocusManager::GetFocusedElement().get() == static_cast<Object*>(&e)) flags += 'f';
    if (auto* control = dynamic_cast<controls::Control*>(&e); control && !control->IsEnabled()) flags += 'd';
    std::u16string name;
    if (auto* fe = dynamic_cast<FrameworkElement*>(&e)) name = fe->Name().View();
    out << id << '\t' << parent << '\t' << Utf16ToUtf8(e.GetRuntimeClassName().View()) << '\t' << Escaped(name)
        << '\t' << Pixel(box.X) << '\t' << Pixel(box.Y) << '\t' << Pixel(box.Width) << '\t' << Pixel(box.Height)
        << '\t' << flags << '\t' << Escaped(OwnText(e)) << '\n';
    for (std::size_t i = 0; i < e.VisualChildCount(); ++i) {
      if (const Ref<UIElement>& child = e.VisualChild(i)) Element(*child, id, depth + 1);
    }
  }
};

// Cairo's write callback: called with successive pieces of the PNG, it appends each to the string
// that Draw passes as the closure.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace inspect_detail

// The GLib watches hold a raw pointer to this object, so it must stay at one address and must
// remove its watches before it goes. It lives on the heap behind impl_ for that reason.
struct InspectChannel::Impl {
  Ref<xaml::Window> window;
  std::function<FrameState()> frames;
  std::string path;
  int listen_fd = -1;
  int client_fd = -1;
  guint listen_watch = 0;
  guint client_watch = 0;
  std::string pending;
  InspectChannel* owner = nullptr;

  ~Impl() {
    DropClient();
    if (listen_watch) g_source_remove(listen_watch);
    if (listen_fd >= 0) ::close(listen_fd);
    // The path is filled in after bind succeeds, so a channel refused earlier does not delete a
    // file it did not create.
    if (!path.empty()) ::unlink(path.c_str());
  }

  void WatchListener() {
    listen_watch = g_unix_fd_add(
        listen_fd, G_IO_IN,
        +[](gint, GIOCondition, gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          // Returning G_SOURCE_REMOVE destroys this source, so its id is cleared first; otherwise
          // the destructor would later remove an id that is no longer its own. Accept may set a
          // new one.
          self->listen_watch = 0;
          self->Accept();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void Accept() {
    // Non-blocking, so that the loop in Read ends with EAGAIN once the input is drained instead of
    // stalling the UI thread.
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // The listener's watch has just removed itself, so each path that ends without a client must
      // set it again, or no one could connect any more.
      WatchListener();
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel reports the user of the connecting process; one running as another user is closed
    // before any byte is read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
      ::close(fd);
      WatchListener();
      return;
    }
    // Answers are written whole; a client that stops reading is dropped
    // after five seconds instead of holding the window.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    client_fd = fd;
    // Leftover input of the previous client must not become the start of this one's first request.
    pending.clear();
    client_watch = g_unix_fd_add(
        client_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](gint, GIOCondition, gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          if (self->Read()) return G_SOURCE_CONTINUE;
          // Cleared before DropClient so that it does not remove the source that the return value
          // below is about to remove. The listener is watched again once the client's descriptor
          // is closed, which lets the next waiting client in.
          self->client_watch = 0;
          self->DropClient();
          self->WatchListener();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void DropClient() {
    if (client_watch) g_source_remove(client_watch);
    client_watch = 0;
    if (client_fd >= 0) ::close(client_fd);
    client_fd = -1;
  }

  // Reads what came and answers every whole line; false when the client is
  // to go (closed, an error, an overlong line or a failed write).
  bool Read() {
    // Drains the socket first and answers afterwards. If the client has already closed its end,
    // the drain meets the end of input and returns before answering, so a client must keep the
    // connection open until it has its answers.
    char buffer[512];
    for (;;) {
      const ssize_t n = ::recv(client_fd, buffer, sizeof buffer, 0);
      if (n == 0) return false;
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return false;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      // Covers everything drained in this call, so many short requests sent at once count together
      // against the 1024 bytes.
      if (pending.size() > 4 * inspect_detail::kMaxRequest) return false;
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Checked before a trailing carriage return is dropped, so that byte counts towards the 256.
      if (line.size() > inspect_detail::kMaxRequest) return false;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!Send(owner->Answer(line))) return false;
    }
    // What is left is the start of an unfinished line, kept for the next call unless it is already
    // too long.
    return pending.size() <= inspect_detail::kMaxRequest;
  }

  bool Send(const std::string& bytes) {
    // The socket reads without blocking; the answer is written blocking,
    // bounded by the send time-out.
    const int flags = ::fcntl(client_fd, F_GETFL);
    ::fcntl(client_fd, F_SETFL, flags & ~O_NONBLOCK);
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL makes a vanished client show up as a failed send instead of a SIGPIPE that
      // would end the program. A time-out also comes back as an error and ends the loop.
      const ssize_t n = ::send(client_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    ::fcntl(client_fd, F_SETFL, flags);
    return ok;
  }

  // Cuts the request to the window: in an 800x600 window, "draw 700 500 200 200" gives the 100x100
  // corner at 700,500. Clamping x and y first keeps the upper limits for w and h from being
  // negative. A part left with no area is answered "error".
  std::string Draw(long x, long y, long w, long h) {
    const Rect b = window->Bounds();
    const long width = std::lround(b.Width), height = std::lround(b.Height);
    x = std::clamp(x, 0L, width);
    y = std::clamp(y, 0L, height);
    w = std::clamp(w, 0L, width - x);
    h = std::clamp(h, 0L, height - y);
    if (w <= 0 || h <= 0) return "error\n";
    LayoutManager::UpdateLayout();
    cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                                        static_cast<int>(height));
    cairo_t* cr = cairo_create(whole);
    TreeRenderer renderer;
    renderer.DrawWindow(cr, *window);
    cairo_destroy(cr);
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
    cr = cairo_create(part);
    // The negative offset brings pixel x,y of the whole picture to 0,0 of the part.
    cairo_set_source_surface(cr, whole, -static_cast<double>(x), -static_cast<double>(y));
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    const bool ok = cairo_surface_write_to_png_stream(part, &inspect_detail::AppendBytes, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(part);
    cairo_surface_destroy(whole);
    if (!ok) return "error\n";
    // The byte count comes first because PNG data may itself contain line breaks.
    return "png " + std::to_string(png.size()) + "\n" + png;
  }
};

// Read reaches Answer through owner, so this must be set before the loop dispatches a client's
// input.
InspectChannel::InspectChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

// Defined here because Impl is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
InspectChannel::~InspectChannel() = default;

std::unique_ptr<InspectChannel> InspectChannel::FromEnvironment(Ref<xaml::Window> window,
                                                                std::function<FrameState()> frames) {
  const char* text = std::getenv("VELKIN_INSPECT_SOCKET");
  if (text == nullptr || *text == '\0') return nullptr;
  const std::string path = text;
  auto refuse = [&path](const char* why) {
    std::fprintf(stderr, "velkin: the inspection socket %s is not served: %s\n", path.c_str(), why);
    return nullptr;
  };
  sockaddr_un address{};
  // Using >= leaves room for the terminating zero that the memcpy below copies along.
  if (path.front() != '/' || path.size() >= sizeof address.sun_path) return refuse("not an absolute path that fits");
  const std::string folder = std::filesystem::path(path).parent_path().string();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return refuse("its folder does not exist");
  // The mask 077 picks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
  // and is refused.
  if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return refuse("its folder is not private to the user (owner only, no rights for group or others)");
  }
  // lstat does not follow links, so even a dangling symbolic link counts as existing. ENOENT is
  // the one result that lets the path through.
  if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return refuse("the path exists");
  auto impl = std::make_unique<Impl>();
  impl->window = std::move(window);
  impl->frames = std::move(frames);
  impl->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->listen_fd < 0) return refuse(std::strerror(errno));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::bind(impl->listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return refuse(std::strerror(errno));
  }
  // From here on the destructor unlinks the socket, also when listen fails below.
  impl->path = path;
  ::chmod(path.c_str(), 0600);
  if (::listen(impl->listen_fd, 1) != 0) return refuse(std::strerror(errno));
  impl->WatchListener();
  return std::unique_ptr<InspectChannel>(new InspectChannel(std::move(impl)));
}

// Open popups are written after the content as further roots with parent 0, their ids continuing
// the same sequence. Layout is not updated here; Answer does that before calling.
std::string InspectChannel::TreeText(const xaml::Window& window) {
  inspect_detail::Walk walk(window);
  if (auto content = window.Content()) walk.Element(*content, 0, 0);
  for (const auto& popup : controls::primitives::Popup::OpenPopups()) {
    if (auto child = popup->Child()) walk.Element(*child, 0, 0);
  }
  return walk.out.str();
}

std::string InspectChannel::Answer(const std::string& request) {
  if (request == "tree") {
    LayoutManager::UpdateLayout();
    return TreeText(*impl_->window) + "end\n";
  }
  if (request == "frames") {
    const FrameState state = impl_->frames ? impl_->frames() : FrameState{};
    return "frames " + std::to_string(state.frames) + " due " + (state.due ? "1" : "0") + "\n";
  }
  long x = 0, y = 0, w = 0, h = 0;
  char tail = 0;
  // The extra %c catches trailing text: "draw 0 0 10 10" converts four values and is accepted,
  // "draw 0 0 10 10x" converts five and "draw 0 0 10" three, and both are errors.
  if (std::sscanf(request.c_str(), "draw %ld %ld %ld %ld%c", &x, &y, &w, &h, &tail) == 4) {
    return impl_->Draw(x, y, w, h);
  }
  return "error\n";
}

}  // namespace platform::xaml::window
