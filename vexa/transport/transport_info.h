// The transport statistics of one media transport (switched on by the
// debug key "statMode"): on a thread of its own, every 200 ms while the
// transport has channels, it builds one record per channel (sorted by name),
// takes the extra record from its source (zeros when none is attached),
// hands its 200 ms record to the local statistics hub and feeds the
// statistics encoder; every 2000 ms it hands the hub a second record.
//
// Records handed to the hub (big-endian; strings are a length byte and the
// bytes):
//   200 ms:  01, time (u32), channel count (u8), then per channel: name,
//            local and remote candidate (type, protocol, network name,
//            IPv4 address u32, port u16, generation u32), four groups of
//            rate (float) and two counters (u32).
//   2000 ms: 02, time (u32), extra0 (u16), extra1 (u16), counter0..3 (u32).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/system/message_thread.h"
#include "vexa/transport/stats/stat_enc.h"
#include "vexa/transport/stats/tcp_server.h"

namespace vexa::transport {

// Bytes recorded over the last second.
class RateWatcher {
 public:
  void Add(std::size_t bytes, std::uint32_t nowMs);
  // Sum of the last 1000 ms divided by 1000.0.
  float Rate(std::uint32_t nowMs);

 private:
  std::mutex lock_;
  std::deque<std::pair<std::uint32_t, std::size_t>> samples_;
};

class TransportInfo final : public talk_base::MessageHandler {
 public:
  using ChannelSource = std::function<std::vector<stats::ChannelRecord>()>;
  using ExtraSource = std::function<stats::ExtraRecord()>;

  using StatSlot = std::function<void(stats::StatEnc::StatType, const char*, int)>;

  // `channels` is called on the statistics thread and gives the channels in
  // any order; `onStat` receives the encoder's stream there. The hub
  // listens on 127.0.0.1:`port`.
  TransportInfo(ChannelSource channels, std::uint16_t port, StatSlot onStat);
  ~TransportInfo() override;

  stats::StatEnc& Encoder() { return *encoder_; }
  void AttachExtraSource(ExtraSource source);
  void DetachExtraSource();
  // The hub's port once it listens (0 before).
  std::uint16_t HubPort() const { return server_ ? server_->ListenPort() : 0; }

  void OnMessage(talk_base::Message* msg) override;

  // The records handed to the hub (above).
  static std::vector<std::uint8_t> ChannelsRecord(std::uint32_t timeMs,
                                                  const std::vector<stats::ChannelRecord>& channels);
  static std::vector<std::uint8_t> ExtraRecordBytes(std::uint32_t timeMs, const stats::ExtraRecord& extra);

 private:
  static constexpr std::uint32_t kTick200 = 0;
  static constexpr std::uint32_t kTick2000 = 1;
  void Tick200();
  void Tick2000();
  stats::ExtraRecord Extra();

  ChannelSource channels_;
  std::atomic<bool> stopping_{false};
  std::mutex extraLock_;
  ExtraSource extra_;
  talk_base::Thread thread_;
  std::unique_ptr<stats::TCPServer> server_;
  std::unique_ptr<stats::StatEnc> encoder_;
};

}  // namespace vexa::transport
