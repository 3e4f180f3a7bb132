// The replay core of the media transport: instead of the network, two RTP
// dumps (audio and video) deliver their packets to the call, each at the
// time offset it was recorded at. Modes: 2 replays received packets, 3
// packets handed on for sending, 4 packets sent; with no file names given,
// the newest-keyed complete pair in the temporary folder is searched.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "vexa/system/message_thread.h"
#include "vexa/transport/rtp_dump.h"
#include "vexa/transport/transport.h"

namespace vexa::transport {

// The search key of a "%04d.%02d.%02d_%02d.%02d" time stamp: the fields
// OR-ed into one another with shifts (they overlap); the smallest key wins.
std::uint32_t ReplaySearchKey(int year, int month, int day, int hour, int minute);

// The two files (audio, video) of the complete pair in `folder` with the
// smallest key for `suffix`; false when no pair is complete.
bool FindReplayPair(const std::string& folder, const std::string& suffix, std::string& audio, std::string& video);

class JTransportFromFile final : public IJTransport, public talk_base::MessageHandler {
 public:
  JTransportFromFile(const std::string& name, const TransportParams& params, MsClock clock = MonotonicMs);
  ~JTransportFromFile() override;

  void ReceiveMsg(const std::string&) override {}
  bool CreateChannel(const std::string& name) override;
  void DestroyChannel(const std::string& name) override;
  void SetMsgSink(ISendMsg*) override {}
  void Connect() override;
  void ClearMsgSink() override {}
  int SendPkt(const std::uint8_t*, std::size_t, const std::string&) override { return 0; }
  void SetEvents(ICoreEvents* events) override { events_ = events; }

  void OnMessage(talk_base::Message* msg) override;

  // The files chosen (audio, video).
  const std::string& AudioFile() const { return files_[0]; }
  const std::string& VideoFile() const { return files_[1]; }

  // Tests that drive platform::Clock's test clock (the clock of the replay
  // and of its threads' delays): returns once both threads have run every
  // message due by that clock, and what those post that is due in turn.
  void SettleForTest();

 private:
  static constexpr int kSlots = 32;
  static constexpr std::uint32_t kMsgStart = 32;
  static constexpr std::uint32_t kMsgAudioEnded = 33;
  static constexpr std::uint32_t kMsgVideoEnded = 34;
  static constexpr std::uint32_t kMsgClose = 35;
  static constexpr std::uint32_t kMsgProbe = 36;
  // Ended messages posted with a delay carry a slot of their own (a delayed
  // post replaces a queued one of the same id).
  static constexpr std::uint32_t kMsgSlotEnded = 64;

  struct PacketSlot {
    std::uint32_t elapsedMs = 0;
    bool rtcp = false;
    std::vector<std::uint8_t> data;
  };

  bool ReadInto(int slot);
  int DelayFor(int slot) const;
  void Start();
  void Deliver(int slot);
  void Next(int slot);
  void Ended(bool video);

  std::array<PacketSlot, kSlots> slots_;
  std::array<std::unique_ptr<RtpDumpReader>, 2> readers_;
  std::array<std::FILE*, 2> streams_{};
  std::array<std::string, 2> files_;
  const int mode_;
  const MsClock clock_;
  std::uint32_t replayStart_ = 0;
  std::array<std::uint32_t, 2> offsets_{};
  std::array<int, 2> lastDelays_{};
  ICoreEvents* events_ = nullptr;
  std::array<std::uint8_t, kRtpDumpMaxPacket> delivery_{};
  // SettleForTest: messages run (probes aside) and probes answered.
  std::atomic<std::uint64_t> handled_{0};
  std::mutex probeLock_;
  std::condition_variable probeDone_;
  std::uint64_t probes_ = 0;
  talk_base::Thread worker_;
  talk_base::Thread signal_;
  const std::string name_;
};

}  // namespace vexa::transport
