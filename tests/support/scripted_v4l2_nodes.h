// A folder of Video4Linux nodes for the tests of camera listing: each node
// is an empty file named "video<N>" in a temporary folder, and the capture
// code's call table answers the capability query of each from a script
// (card name, bus info, whether it captures). Only open, close and
// VIDIOC_QUERYCAP are answered; a node scripted as unopenable fails open.
// Install() sets the table for the cameras opened from then on; the
// destructor puts the kernel's back.
#pragma once

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/capture/v4l2_camera.h"
#include "tests/support/temp_folder.h"

namespace velkin_test {

class ScriptedV4l2Nodes {
 public:
  struct Node {
    std::string card;
    std::string bus_info;
    bool capture = true;
    bool opens = true;
  };

  ScriptedV4l2Nodes() : state_(std::make_shared<State>()) {}
  ~ScriptedV4l2Nodes() { platform::media::capture::SetV4l2CallsForTest(nullptr); }
  ScriptedV4l2Nodes(const ScriptedV4l2Nodes&) = delete;
  ScriptedV4l2Nodes& operator=(const ScriptedV4l2Nodes&) = delete;

  std::string Folder() const { return folder_.Path().string(); }
  std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }

  // Adds (or replaces) the node `name` ("video3").
  void Add(const std::string& name, Node node) {
    std::ofstream(folder_.Path() / name).flush();
    std::lock_guard g(state_->lock);
    state_->nodes[PathOf(name)] = std::move(node);
  }
  // Takes every node away (the cameras were unplugged).
  void Clear() {
    std::lock_guard g(state_->lock);
    for (const auto& [path, node] : state_->nodes) std::filesystem::remove(path);
    state_->nodes.clear();
  }

  void Install() const {
    auto state = state_;
    platform::media::capture::V4l2Calls c;
    c.open = [state](const char* path, int) {
      std::lock_guard g(state->lock);
      auto it = state->nodes.find(path);
      if (it == state->nodes.end() || !it->second.opens) {
        errno = ENOENT;
        return -1;
      }
      state->open[++state->last_fd] = path;
      return state->last_fd;
    };
    c.close = [state](int fd) {
      std::lock_guard g(state->lock);
      state->open.erase(fd);
      return 0;
    };
    c.ioctl = [state](int fd, unsigned long request, void* arg) {
      std::lock_guard g(state->lock);
      auto at = state->open.find(fd);
      if (at == state->open.end() || request != VIDIOC_QUERYCAP) {
        errno = at == state->open.end() ? EBADF : ENOTTY;
        return -1;
      }
      const Node& node = state->nodes[at->second];
      auto* caps = static_cast<v4l2_capability*>(arg);
      std::memset(caps, 0, sizeof *caps);
      std::memcpy(caps->card, node.card.data(), std::min(node.card.size(), sizeof caps->card));
      std::memcpy(caps->bus_info, node.bus_info.data(), std::min(node.bus_info.size(), sizeof caps->bus_info));
      caps->capabilities = V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE;
      caps->device_caps = node.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_META_CAPTURE;
      return 0;
    };
    platform::media::capture::SetV4l2CallsForTest(std::make_shared<const platform::media::capture::V4l2Calls>(c));
  }

  // Descriptors the code opened and has not closed.
  std::size_t OpenCount() const {
    std::lock_guard g(state_->lock);
    return state_->open.size();
  }

 private:
  struct State {
    std::mutex lock;
    std::map<std::string, Node> nodes;  // by path
    std::map<int, std::string> open;     // fd -> path
    int last_fd = 100;
  };
  TempFolder folder_;
  std::shared_ptr<State> state_;
};

}  // namespace velkin_test
