/*
 * Keeps a one-second byte window and, separately, runs a self-renewing pair of timers that publish
 * transport statistics. The constructor posts both timer messages, OnMessage re-arms whichever
 * arrived, and the tick pulls channels through a callback, serialises them and sends the bytes to
 * the local server. The fast tick also feeds the encoder. The callbacks run on the statistics
 * thread, so only the extra source, which can be swapped while ticks run, has a lock of its own.
 */
#include "vexa/transport/transport_info.h"

#include <algorithm>

#include "vexa/transport/rtp_dump.h"

namespace vexa::transport {

void RateWatcher::Add(std::size_t bytes, std::uint32_t nowMs) {
  std::lock_guard<std::mutex> hold(lock_);
  // The unsigned subtraction stays right when the millisecond clock wraps: a sample at 4294967000
  // seen at 500 is 796 ms old and stays. One exactly 1000 ms old is kept too.
  samples_.emplace_back(nowMs, bytes);
  while (!samples_.empty() && nowMs - samples_.front().first > 1000) samples_.pop_front();
}

float RateWatcher::Rate(std::uint32_t nowMs) {
  std::lock_guard<std::mutex> hold(lock_);
  while (!samples_.empty() && nowMs - samples_.front().first > 1000) samples_.pop_front();
  std::size_t sum = 0;
  for (const auto& s : samples_) sum += s.second;
  // 125000 bytes in the window give 125.0, and an empty window gives 0.
  return static_cast<float>(static_cast<double>(sum) / 1000.0);
}

TransportInfo::TransportInfo(ChannelSource channels, std::uint16_t port, StatSlot onStat)
    : channels_(std::move(channels)) {
  thread_.SetName("transport_stats", this);
  server_ = std::make_unique<stats::TCPServer>(&thread_, stats::ListenAddress{"127.0.0.1", port});
  encoder_ = std::make_unique<stats::StatEnc>();
  if (onStat) encoder_->SignalStat.connect(std::move(onStat));
  // Started only once the server, encoder and slot are in place, since ticks use them without null
  // checks.
  thread_.Start();
  thread_.PostDelayed(200, this, kTick200);
  thread_.PostDelayed(2000, this, kTick2000);
}

TransportInfo::~TransportInfo() {
  stopping_ = true;  // a tick under way posts no next one
  thread_.ClearAndWait(this);
  server_.reset();  // stops the hub on the thread
  thread_.Stop();
  // Released after the thread has stopped, because Tick200 calls the encoder there.
  encoder_.reset();
}

void TransportInfo::AttachExtraSource(ExtraSource source) {
  std::lock_guard<std::mutex> hold(extraLock_);
  extra_ = std::move(source);
}

void TransportInfo::DetachExtraSource() {
  std::lock_guard<std::mutex> hold(extraLock_);
  extra_ = nullptr;
}

stats::ExtraRecord TransportInfo::Extra() {
  std::lock_guard<std::mutex> hold(extraLock_);
  // The source runs with the lock held, so DetachExtraSource returns only after a running call
  // ends. A source must not attach or detach from inside itself: the mutex is not recursive.
  return extra_ ? extra_() : stats::ExtraRecord();
}

void TransportInfo::OnMessage(talk_base::Message* msg) {
  if (stopping_) return;
  if (msg->message_id == kTick200) {
    // Re-armed before the work, so the tick's own duration is not added to the interval.
    thread_.PostDelayed(200, this, kTick200);
    Tick200();
  } else if (msg->message_id == kTick2000) {
    thread_.PostDelayed(2000, this, kTick2000);
    Tick2000();
  }
}

void TransportInfo::Tick200() {
  std::vector<stats::ChannelRecord> channels = channels_();
  if (channels.empty()) return;
  std::sort(channels.begin(), channels.end(),
            [](const stats::ChannelRecord& a, const stats::ChannelRecord& b) { return a.name < b.name; });
  const stats::ExtraRecord extra = Extra();
  const std::uint32_t now = MonotonicMs();
  const std::vector<std::uint8_t> record = ChannelsRecord(now, channels);
  server_->Send(record.data(), record.size());
  encoder_->Encode(now, channels, extra);
}

void TransportInfo::Tick2000() {
  // The channel list is fetched only to see whether the transport has channels.
  if (channels_().empty()) return;
  const std::vector<std::uint8_t> record = ExtraRecordBytes(MonotonicMs(), Extra());
  server_->Send(record.data(), record.size());
}

std::vector<std::uint8_t> TransportInfo::ChannelsRecord(std::uint32_t timeMs,
                                                        const std::vector<stats::ChannelRecord>& channels) {
  std::vector<std::uint8_t> out = {1};
  stats::PutU32(out, timeMs);
  // The count is a single byte, so with 300 channels the first 255 by name are sent; a bare cast
  // would announce 44. The encoder still gets the full list.
  const std::size_t n = std::min<std::size_t>(channels.size(), 255);
  stats::PutU8(out, static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const stats::ChannelRecord& c = channels[i];
    stats::PutString(out, c.name);
    stats::PutCandidate(out, c.local);
    stats::PutCandidate(out, c.remote);
    for (const stats::RateGroup& g : c.groups) {
      stats::PutFloat(out, g.rate);
      stats::PutU32(out, g.count0);
      stats::PutU32(out, g.count1);
    }
  }
  return out;
}

std::vector<std::uint8_t> TransportInfo::ExtraRecordBytes(std::uint32_t timeMs, const stats::ExtraRecord& e) {
  // The record has a fixed size: 1 + 4 + 2 + 2 + 16 = 25 bytes.
  std::vector<std::uint8_t> out = {2};
  stats::PutU32(out, timeMs);
  stats::PutU16(out, e.extra0);
  stats::PutU16(out, e.extra1);
  for (std::uint32_t c : {e.counter0, e.counter1, e.counter2, e.counter3}) stats::PutU32(out, c);
  return out;
}

}  // namespace vexa::transport
