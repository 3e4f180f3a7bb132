/*
 * Packs periodic call statistics into compact binary batches and emits them through SignalStat.
 * The first sample of a batch is written in full and later ones as small differences, so a batch
 * can be decoded only from its start. Changes to the channel list or to candidates leave at once
 * as control records, after the pending batch has been flushed, which keeps the output in time
 * order. Callers of Flush must hold the lock, and SignalStat runs under it, so a handler that
 * calls Encode would block itself.
 */
#include "vexa/transport/stats/stat_enc.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vexa::transport::stats {

namespace {

constexpr std::size_t kFlushAbove = 2048;
constexpr std::size_t kBatchCapacity = 4096;
constexpr std::uint8_t kHello = 0x01;
constexpr std::uint8_t kKindTable = 1;
constexpr std::uint8_t kKindCandidates = 2;
constexpr std::uint8_t kKindFullSample = 3;
constexpr std::uint8_t kFloatCount = 10;
// ln 2 rounded to single precision, widened.
constexpr double kLn2 = 0.6931471824645996;

// The length counts its own two bytes and is little-endian, unlike the other numbers here: 300 is
// stored as 0x2C, 0x01.
void StoreLengthLe(std::vector<std::uint8_t>& bytes) {
  const auto n = static_cast<std::uint16_t>(bytes.size());
  bytes[0] = static_cast<std::uint8_t>(n & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(n >> 8);
}

}  // namespace

void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
  PutU16(out, static_cast<std::uint16_t>(v));
}

void PutFloat(std::vector<std::uint8_t>& out, float v) { PutU32(out, std::bit_cast<std::uint32_t>(v)); }

void PutString(std::vector<std::uint8_t>& out, const std::string& s) {
  // The length has one byte, so longer texts are cut to their first 255 bytes.
  const std::size_t n = std::min<std::size_t>(s.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

void PutCandidate(std::vector<std::uint8_t>& out, const StatCandidate& c) {
  PutString(out, c.type);
  PutString(out, c.protocol);
  PutString(out, c.networkName);
  PutU32(out, c.address);
  PutU16(out, c.port);
  PutU32(out, c.generation);
}

// The component, username and password are compared although PutCandidate does not write them, so
// a change in one of these alone still produces a candidate record.
bool StatCandidate::SameAs(const StatCandidate& o) const {
  return component == o.component && protocol == o.protocol && address == o.address && port == o.port &&
         username == o.username && password == o.password && type == o.type && generation == o.generation;
}

StatEnc::StatEnc() { batch_.reserve(kBatchCapacity); }

StatEnc::~StatEnc() {
  std::lock_guard<std::mutex> hold(lock_);
  Flush();
}

// Maps a difference to a sign bit and seven bits on a logarithmic scale, fine near zero and coarse
// far out. A difference of 1 gives 127 / 7 = 18.1, cut to 18; -1 gives 18 with the top bit set,
// 0x92. NaN becomes 0 because converting it to an integer is undefined.
std::uint8_t StatEnc::Quantize(float x) {
  if (std::isnan(x)) return 0;
  x = std::clamp(x, -128.0f, 128.0f);
  const float l = std::log(1.0f + std::fabs(x));
  double q = static_cast<double>(l) / kLn2 / 7.0 * 127.0;
  q = std::clamp(std::trunc(q), 0.0, 127.0);
  auto code = static_cast<std::uint8_t>(q);
  // A negative difference that rounds to 0 gets no sign bit, so "no change" has a single code.
  if (code != 0 && x < 0.0f) code |= 0x80;
  return code;
}

// Code 18 gives a step of about 0.989, so a reference of 5 becomes about 5.989. Results below zero
// are raised to 0.
float StatEnc::Reconstruct(float reference, std::uint8_t code) {
  const float m = static_cast<float>(code & 0x7F);
  float step = std::pow(2.0f, m / 127.0f * 7.0f) - 1.0f;
  if ((code & 0x80) != 0) step = -step;
  const float r = reference + step;
  return r < 0.0f ? 0.0f : r;
}

void StatEnc::Flush() {
  if (batch_.empty()) return;
  // A batch always starts with its two placeholder bytes.
  StoreLengthLe(batch_);
  SignalStat(kStatSamples, reinterpret_cast<const char*>(batch_.data()), static_cast<int>(batch_.size()));
  // The swap also releases the memory, which is why Encode may find a capacity of 0 when it starts
  // the next batch.
  std::vector<std::uint8_t>().swap(batch_);
}

void StatEnc::EmitControl(std::vector<std::uint8_t>& record) {
  StoreLengthLe(record);
  SignalStat(kStatControl, reinterpret_cast<const char*>(record.data()), static_cast<int>(record.size()));
}

void StatEnc::Encode(std::uint32_t timeMs, const std::vector<ChannelRecord>& channels, const ExtraRecord& extra) {
  std::lock_guard<std::mutex> hold(lock_);
  // A full sample takes 42 bytes and each later one 12, so an undisturbed batch reaches 2058 bytes
  // after 169 samples and goes out on the next call.
  if (batch_.size() > kFlushAbove) Flush();
  const bool tableChanged = channels.size() != candidates_.size();
  if (!helloSent_) {
    const char hello = static_cast<char>(kHello);
    SignalStat(kStatControl, &hello, 1);
    helloSent_ = true;
  }
  // Counts go in one byte: the records list at most 255 channels.
  const std::size_t listed = std::min<std::size_t>(channels.size(), 255);
  if (tableChanged) {
    std::vector<std::uint8_t> record = {0, 0, kKindTable};
    PutU32(record, timeMs);
    PutU8(record, static_cast<std::uint8_t>(listed));
    // Clearing resets the stored candidates to defaults, so the comparison below reports again
    // each channel whose candidates differ from a default one.
    candidates_.clear();
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (i < listed) PutString(record, channels[i].name);
      candidates_[channels[i].name] = {};
    }
    Flush();
    EmitControl(record);
  }
  std::vector<std::uint8_t> update = {0, 0, kKindCandidates};
  PutU32(update, timeMs);
  PutU8(update, 0);
  std::uint8_t changed = 0;
  for (const ChannelRecord& ch : channels) {
    auto& stored = candidates_[ch.name];
    if (stored.first.SameAs(ch.local) && stored.second.SameAs(ch.remote)) continue;
    stored = {ch.local, ch.remote};
    if (changed == 255) continue;
    ++changed;
    PutString(update, ch.name);
    PutCandidate(update, ch.local);
    PutCandidate(update, ch.remote);
  }
  if (changed != 0) {
    // Index 7 is the count byte written as 0 above, behind two length bytes, the kind and four
    // bytes of time.
    update[7] = changed;
    Flush();
    EmitControl(update);
  }

  const ChannelRecord* audio = nullptr;
  const ChannelRecord* video = nullptr;
  for (const ChannelRecord& ch : channels) {
    if (ch.name == "audio_rtp") audio = &ch;
    if (ch.name == "video_rtp") video = &ch;
  }
  // A sample needs both channels. Without them the call ends here, with any control records
  // already sent.
  if (audio == nullptr || video == nullptr) return;
  const auto byte0 = static_cast<std::uint8_t>(extra.extra0);
  const auto byte1 = static_cast<std::uint8_t>(extra.extra1);
  const std::array<float, 8> values = {audio->groups[2].rate,
                                       audio->groups[0].rate,
                                       video->groups[2].rate,
                                       video->groups[0].rate,
                                       static_cast<float>(extra.counter0) / 8000.0f,
                                       static_cast<float>(extra.counter1) / 8000.0f,
                                       static_cast<float>(extra.counter2) / 8000.0f,
                                       static_cast<float>(extra.counter3) / 8000.0f};
  if (batch_.empty()) {
    if (batch_.capacity() == 0) batch_.reserve(64);
    // Two placeholder bytes reserve room for the length, which is known only when Flush fills it
    // in.
    batch_.push_back(0xFF);
    batch_.push_back(0xFF);
    PutU8(batch_, kKindFullSample);
    PutU32(batch_, timeMs);
    PutU8(batch_, kFloatCount);
    PutU8(batch_, byte0);
    PutU8(batch_, byte1);
    for (float v : values) PutFloat(batch_, v);
    refTime_ = timeMs;
    refByte0_ = byte0;
    refByte1_ = byte1;
    refValues_ = values;
    return;
  }
  const auto dt = static_cast<std::uint16_t>(timeMs - refTime_);
  // The reference advances by the 16-bit step actually written, so it matches the sum a decoder
  // would form.
  refTime_ += dt;
  PutU16(batch_, dt);
  // Differences wrap modulo 256: from 250 to 3 is written as 9, and adding 9 to 250 gives 3 again.
  PutU8(batch_, static_cast<std::uint8_t>(byte0 - refByte0_));
  PutU8(batch_, static_cast<std::uint8_t>(byte1 - refByte1_));
  refByte0_ = byte0;
  refByte1_ = byte1;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint8_t code = Quantize(values[i] - refValues_[i]);
    PutU8(batch_, code);
    // The reference becomes the decoded value, not the true one, so the rounding error enters the
    // next difference and does not build up. After a move from 5 to 6 it holds 5.989, and the
    // missing 0.011 is still part of what comes next.
    refValues_[i] = Reconstruct(refValues_[i], code);
  }
}

}  // namespace vexa::transport::stats
