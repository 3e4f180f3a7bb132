// The statistics encoder of the media transport: turns the periodic channel
// records (every 200 ms) into a compact binary stream of control messages
// (a one-byte hello, the channel table when the number of channels changes,
// the candidates of every channel whose candidate pair changed) and sample
// batches (a 40-byte full sample, then 12-byte deltas on a logarithmic
// scale, reconstructed in closed loop as a receiver would).
//
// Multi-byte values are big-endian except the 16-bit record and batch
// lengths, which are little-endian. Strings are one length byte and the
// bytes; a string over 255 bytes is cut to 255.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexa::transport::stats {

// A candidate as the statistics see it.
struct StatCandidate {
  int component = 0;
  std::string protocol;
  std::uint32_t address = 0;  // IPv4, host order
  std::uint16_t port = 0;
  std::string username;
  std::string password;
  std::string type;
  std::uint32_t generation = 0;
  float preference = 0.0f;
  std::string networkName;

  // Same component, protocol, address, user name, password, type and
  // generation (preference and network name are not compared).
  bool SameAs(const StatCandidate& other) const;
};

// One group of a channel record: a rate (bytes per second over the last
// second) and two counters.
struct RateGroup {
  float rate = 0.0f;
  std::uint32_t count0 = 0;
  std::uint32_t count1 = 0;
};

// One transport channel: groups[0] is the sent-data rate, groups[2] the
// received-data rate.
struct ChannelRecord {
  std::string name;
  StatCandidate local;
  StatCandidate remote;
  std::array<RateGroup, 4> groups{};
};

// Transport-wide values (zeros when there is no source).
struct ExtraRecord {
  std::uint16_t extra0 = 0;
  std::uint16_t extra1 = 0;
  std::uint32_t counter0 = 0;
  std::uint32_t counter1 = 0;
  std::uint32_t counter2 = 0;
  std::uint32_t counter3 = 0;
};

// A single-threaded signal: slots run on the emitting thread, in order.
template <class... A>
class Signal {
 public:
  void connect(std::function<void(A...)> slot) { slots_.push_back(std::move(slot)); }
  void disconnect_all() { slots_.clear(); }
  void operator()(A... args) const {
    for (const auto& s : slots_) s(args...);
  }

 private:
  std::vector<std::function<void(A...)>> slots_;
};

class StatEnc {
 public:
  enum StatType : std::uint32_t { kStatControl = 0, kStatSamples = 1 };

  StatEnc();
  // Flushes the unfinished batch.
  ~StatEnc();
  StatEnc(const StatEnc&) = delete;
  StatEnc& operator=(const StatEnc&) = delete;

  // (type, bytes, length); the bytes are valid during the call only. Fires
  // with the encoder's lock held: a slot must not call back into it.
  Signal<StatType, const char*, int> SignalStat;

  void Encode(std::uint32_t timeMs, const std::vector<ChannelRecord>& channels, const ExtraRecord& extra);

  // The quantiser's code of a difference, and the reconstruction of a code
  // onto a reference (held at 0 from below).
  static std::uint8_t Quantize(float x);
  static float Reconstruct(float reference, std::uint8_t code);

 private:
  void Flush();
  void EmitControl(std::vector<std::uint8_t>& record);

  std::mutex lock_;
  std::map<std::string, std::pair<StatCandidate, StatCandidate>> candidates_;
  std::vector<std::uint8_t> batch_;
  std::uint32_t refTime_ = 0;
  std::uint8_t refByte0_ = 0;
  std::uint8_t refByte1_ = 0;
  std::array<float, 8> refValues_{};
  bool helloSent_ = false;
};

// Big-endian appenders shared by the statistics records.
void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v);
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutFloat(std::vector<std::uint8_t>& out, float v);
// One length byte (at most 255) and the bytes.
void PutString(std::vector<std::uint8_t>& out, const std::string& s);
// Type, protocol, network name, IPv4 address, port, generation.
void PutCandidate(std::vector<std::uint8_t>& out, const StatCandidate& c);

}  // namespace vexa::transport::stats
