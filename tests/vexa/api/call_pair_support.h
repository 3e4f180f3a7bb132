// Two call sessions of two in-process engines, each handing its texts to
// the other: the observer that carries them across and records what its own
// session reports, and a count of the process's threads and descriptors.
// Shared by the end-to-end suite and the call set-up benchmark.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vexa/api/jcall.h"
#include "vexa/api/voip.h"
#include "vexa/transport/transport.h"

namespace vexa_call_pair {

constexpr auto kBound = std::chrono::seconds(30);

// The real transport on 127.0.0.1 alone, without a STUN server, dumps or
// logs; relay-only when asked, with the relay password of the test's TURN
// server.
// `adjust`, when given, changes the parameters last and sees the transport
// made (dumps, statistics).
struct TransportAdjust {
  std::function<void(vexa::transport::TransportParams&)> params;
  std::function<void(vexa::transport::JTransport&)> made;
};

inline voip::JTransportMaker LoopbackTransports(bool relayOnly = false, std::string relayPassword = std::string(),
                                                TransportAdjust adjust = {}) {
  return [relayOnly, relayPassword, adjust](vexa::transport::TransportParams& p) {
    p.stunServer.clear();
    p.relayServers = relayOnly ? p.relayServers : std::string();
    p.testLoopbackOnly = true;
    p.testRelayOnly = relayOnly;
    p.rtpDumpMode = 0;
    p.logMode = 0;
    p.statMode = 0;
    p.settings.relayPassword = relayPassword;
    if (adjust.params) adjust.params(p);
    auto t = std::make_unique<vexa::transport::JTransport>(std::string(), p);
    if (adjust.made) adjust.made(*t);
    return t;
  };
}

// Entries of a folder such as /proc/self/task or /proc/self/fd.
inline int CountEntries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

// Hands one engine's texts to the other's session, and records what its own
// session reported.
class CrossedObserver : public voip::IVoIP_Call_Observer {
 public:
  // `self`: this side's identifier at the other session.
  explicit CrossedObserver(std::string self) : self_(std::move(self)) {}

  void Target(voip::VoIP_Call* call) {
    std::lock_guard<std::mutex> g(forward_);
    target_ = call;
  }
  void OnPeerState(voip::VoIP_Call*, const char*, int audio, int video) override {
    std::lock_guard<std::mutex> g(lock_);
    states_.emplace_back(audio, video);
    changed_.notify_all();
  }
  int OnSignallingData(voip::VoIP_Call*, const char*, const char* text) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      texts_.emplace_back(text);
    }
    std::lock_guard<std::mutex> g(forward_);
    if (target_ != nullptr) target_->ProcessSignalling(self_.c_str(), text);
    return 0;
  }
  void OnAppPacket(voip::VoIP_Call*, int subtype, std::uint32_t name, const char* data, int length) override {
    std::lock_guard<std::mutex> g(lock_);
    apps_.push_back({subtype, name, data != nullptr ? std::string(data, static_cast<std::size_t>(length)) : ""});
    changed_.notify_all();
  }
  bool WaitAudio(int state) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kBound, [&] { return !states_.empty() && states_.back().first == state; });
  }
  bool WaitVideo(int state) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kBound, [&] { return !states_.empty() && states_.back().second == state; });
  }
  bool WaitApps(std::size_t n) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kBound, [&] { return apps_.size() >= n; });
  }
  struct App {
    int subtype;
    std::uint32_t name;
    std::string payload;
  };
  std::vector<App> Apps() {
    std::lock_guard<std::mutex> g(lock_);
    return apps_;
  }
  // Every text this side's session gave for the other side, in order.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> g(lock_);
    return texts_;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(lock_);
    states_.clear();
    apps_.clear();
  }

 private:
  std::string self_;
  std::mutex forward_;
  voip::VoIP_Call* target_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<int, int>> states_;
  std::vector<std::string> texts_;
  std::vector<App> apps_;
};

}  // namespace vexa_call_pair
