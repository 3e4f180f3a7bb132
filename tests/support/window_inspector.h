// The test's side of the program's inspection socket (VELKIN_INSPECT_SOCKET,
// platform/xaml/window/inspect_channel.h): the shown element tree, the
// element tree's own drawing of a part of the window, and the frame count.
// Every answer is waited for with a bound; a broken or silent channel gives
// an empty answer. One thread.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velkin_test {

struct Element {
  int id = 0;
  int parent = 0;
  std::string type;
  std::string name;
  int x = 0, y = 0, w = 0, h = 0;
  bool shown = false;
  bool focused = false;
  std::string text;

  int CentreX() const { return x + w / 2; }
  int CentreY() const { return y + h / 2; }
};

class Tree {
 public:
  explicit Tree(std::vector<Element> elements) : elements_(std::move(elements)) {}
  const std::vector<Element>& Elements() const { return elements_; }

  // The first shown element with that name (x:Name).
  const Element* Named(const std::string& name) const {
    for (const Element& e : elements_) {
      if (e.shown && e.name == name) return &e;
    }
    return nullptr;
  }
  // The first shown element of that type whose text is `text`.
  const Element* WithText(const std::string& text, const std::string& type = "") const {
    for (const Element& e : elements_) {
      if (e.shown && e.text == text && (type.empty() || e.type == type)) return &e;
    }
    return nullptr;
  }
  // The first shown element whose text holds `part`.
  const Element* Containing(const std::string& part, const std::string& type = "") const {
    for (const Element& e : elements_) {
      if (e.shown && e.text.find(part) != std::string::npos && (type.empty() || e.type == type)) return &e;
    }
    return nullptr;
  }
  const Element* Parent(const Element& e) const { return ById(e.parent); }
  // The nearest ancestor of `e` (or `e`) of that type.
  const Element* Enclosing(const Element& e, const std::string& type) const {
    for (const Element* a = &e; a; a = Parent(*a)) {
      if (a->type == type) return a;
    }
    return nullptr;
  }
  const Element* ById(int id) const {
    for (const Element& e : elements_) {
      if (e.id == id) return &e;
    }
    return nullptr;
  }
  // The texts of the shown elements below `root` (`root` included), in order.
  std::vector<std::string> TextsBelow(const Element& root) const {
    std::vector<std::string> out;
    for (const Element& e : elements_) {
      if (!e.shown || e.text.empty()) continue;
      for (const Element* a = &e; a; a = Parent(*a)) {
        if (a->id == root.id) {
          out.push_back(e.text);
          break;
        }
      }
    }
    return out;
  }
  // The focused element, if any.
  const Element* Focused() const {
    for (const Element& e : elements_) {
      if (e.focused) return &e;
    }
    return nullptr;
  }

 private:
  std::vector<Element> elements_;
};

class WindowInspector {
 public:
  explicit WindowInspector(std::string path) : path_(std::move(path)) {}
  ~WindowInspector() {
    if (fd_ >= 0) ::close(fd_);
  }
  WindowInspector(const WindowInspector&) = delete;
  WindowInspector& operator=(const WindowInspector&) = delete;

  // Connects, trying again until the program listens (at most `limit`).
  bool Connect(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
        return true;
      }
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::optional<Tree> ReadTree() {
    if (!Send("tree\n")) return std::nullopt;
    std::vector<Element> elements;
    std::string line;
    while (ReadLine(line)) {
      if (line == "end") return Tree(std::move(elements));
      elements.push_back(Parse(line));
    }
    return std::nullopt;
  }

  // PNG bytes of the window part as the element tree draws it.
  std::optional<std::string> Draw(int x, int y, int w, int h) {
    if (!Send("draw " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
              std::to_string(h) + "\n")) {
      return std::nullopt;
    }
    std::string line;
    if (!ReadLine(line) || line.rfind("png ", 0) != 0) return std::nullopt;
    const std::size_t size = std::strtoul(line.c_str() + 4, nullptr, 10);
    std::string png;
    if (!ReadBytes(size, png)) return std::nullopt;
    return png;
  }

  // Frames drawn so far, and whether the window has more to draw.
  std::optional<std::pair<std::uint64_t, bool>> Frames() {
    if (!Send("frames\n")) return std::nullopt;
    std::string line;
    if (!ReadLine(line)) return std::nullopt;
    unsigned long long frames = 0;
    int due = 0;
    if (std::sscanf(line.c_str(), "frames %llu due %d", &frames, &due) != 2) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(frames), due != 0);
  }

 private:
  static std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        out.push_back(text[i]);
        continue;
      }
      const char c = text[++i];
      out.push_back(c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c);
    }
    return out;
  }

  static Element Parse(const std::string& line) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    Element e;
    if (f.size() < 10) return e;
    e.id = std::atoi(f[0].c_str());
    e.parent = std::atoi(f[1].c_str());
    e.type = f[2];
    e.name = Unescaped(f[3]);
    e.x = std::atoi(f[4].c_str());
    e.y = std::atoi(f[5].c_str());
    e.w = std::atoi(f[6].c_str());
    e.h = std::atoi(f[7].c_str());
    e.shown = f[8].find('s') != std::string::npos;
    e.focused = f[8].find('f') != std::string::npos;
    e.text = Unescaped(f[9]);
    return e;
  }

  bool Send(const std::string& request) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < request.size()) {
      const ssize_t n = ::send(fd_, request.data() + done, request.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // More bytes, waiting at most ten seconds for them.
  bool Fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool ReadLine(std::string& line) {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      if (!Fill()) return false;
    }
  }

  bool ReadBytes(std::size_t n, std::string& out) {
    while (buffer_.size() < n) {
      if (!Fill()) return false;
    }
    out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return true;
  }

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace velkin_test
