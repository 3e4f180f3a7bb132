/*
 * Turns received video packets into decoded pictures in three layers: a buffer that assembles
 * frames, a set that owns the one live decoder, and a module that drives both and asks the sender
 * for repairs. Packets go from IncomingPacket into the buffer, and Decode pulls a frame out, picks
 * a decoder by payload type and hands the picture on. The buffer has its own lock, and where both
 * locks are held the module's is taken first. Waiting for a frame happens without the module lock,
 * so other calls are not held up. InitializeReceiver and then a codec registration must come
 * before Decode, which otherwise answers -1.
 */
#include "vexa/call/video_stream_decoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/clock/clock.h"
#include "vexa/engine/video_codec_database.h"

namespace webrtc {
namespace {

// Reached when a packet with a new time stamp arrives while 60 frames are already held; Insert
// then empties the buffer.
constexpr std::size_t kMaxFramesHeld = 60;
constexpr std::size_t kMaxPayload = 1 << 16;
constexpr std::size_t kMaxNackList = 250;
constexpr std::size_t kGiveUpCompleteFrames = 8;
constexpr int kRenderDelayMs = 10;
// The constructor dates the last key request this far back, so that the first real request passes
// the 500 ms spacing.
constexpr std::int64_t kFirstKeyRequestBackMs = 10000;
constexpr int kDelayExtraMs = 10;

std::int64_t TickMs() { return static_cast<std::int64_t>(platform::Clock::TickCount64()); }

bool IsReference(int frameType) { return frameType == voip::kKeyFrame || frameType == kGoldenFrame; }

}  // namespace

// --- receive buffer ---

bool FrameReceiver::Frame::Complete() const {
  // The packets are keyed by unwrapped sequence number, so repeats cannot inflate the count. With
  // first 100 and last 102 the frame needs exactly three packets; holding only 100 and 102 gives
  // two, and the frame stays incomplete.
  return haveFirst && haveLast && lastSeq >= firstSeq &&
         packets.size() == static_cast<std::size_t>(lastSeq - firstSeq + 1);
}

FrameReceiver::FrameReceiver(Clock clock) : clock_(std::move(clock)) {}

// Sequence values such as lastUnwrapped_ keep their old contents, but the cleared flags stop them
// being read before new packets set them. The round trip and playout delays survive, and a stopped
// buffer runs again.
void FrameReceiver::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  frames_.clear();
  haveLastSeq_ = false;
  haveDecoded_ = false;
  waitingForKey_ = true;
  highestSeq_ = -1;
  lastKeyPicture_ = -1;
  goldenReference_ = -1;
  running_ = true;
  ready_.notify_all();
}

bool FrameReceiver::Running() const {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

void FrameReceiver::SetRunning(bool running) {
  std::lock_guard<std::mutex> guard(lock_);
  running_ = running;
  // Wakes a thread waiting in NextFrame, which would otherwise notice the stop only when its wait
  // ran out.
  ready_.notify_all();
}

// Extends 16-bit sequence numbers to 64 bits so they can be compared across a wrap; the caller
// holds lock_.
std::int64_t FrameReceiver::Unwrap(std::uint16_t seq) {
  if (!haveLastSeq_) {
    haveLastSeq_ = true;
    lastUnwrapped_ = seq;
    return lastUnwrapped_;
  }
  // The signed 16-bit difference takes the shorter way round. After 65535, number 0 gives step 1
  // and becomes 65536; a late 65534 then gives step -2 and becomes 65534 again.
  const auto step = static_cast<std::int16_t>(seq - static_cast<std::uint16_t>(lastUnwrapped_));
  const std::int64_t unwrapped = lastUnwrapped_ + step;
  // Only a newer packet moves the reference point; a late one is placed relative to it and leaves
  // it alone.
  if (unwrapped > lastUnwrapped_) lastUnwrapped_ = unwrapped;
  return unwrapped;
}

int FrameReceiver::Insert(const std::uint8_t* payload, std::size_t length, const ReceivedPacketHeader& header) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!running_) return kInsertStopped;
  if (payload == nullptr || length == 0 || length > kMaxPayload) return kInsertBadPacket;
  const std::int64_t seq = Unwrap(header.sequenceNumber);
  // Anything up to the last decoded packet is too late to be used, and storing it would build a
  // frame that can never be taken out.
  if (haveDecoded_ && seq <= lastDecodedSeq_) return kInsertDuplicate;
  auto found = frames_.find(header.timestamp);
  if (found == frames_.end()) {
    // Nothing decodes before a key frame: a delta frame then is dropped.
    if (waitingForKey_ && !IsReference(header.frameType) && header.firstPacketOfFrame) return kInsertNeedKey;
    // The packet that finds the buffer full is not stored either. Its return code makes
    // IncomingPacket ask for a key frame.
    if (frames_.size() >= kMaxFramesHeld) {
      frames_.clear();
      haveDecoded_ = false;
      waitingForKey_ = true;
      return kInsertFlushed;
    }
  }
  // Creates the frame for a new time stamp. A packet is always added to a new frame straight away,
  // so no held frame is empty, which the begin() calls elsewhere rely on.
  Frame& frame = frames_[header.timestamp];
  if (frame.packets.count(seq) != 0) return kInsertDuplicate;
  frame.packets[seq] = Packet{std::vector<std::uint8_t>(payload, payload + length), header};
  // An H.264 frame can have several packets that may begin one (an
  // aggregate, then the first fragment): the earliest counts.
  if (header.firstPacketOfFrame && (!frame.haveFirst || seq < frame.firstSeq)) {
    frame.haveFirst = true;
    frame.firstSeq = seq;
  }
  if (header.markerBit) {
    frame.haveLast = true;
    frame.lastSeq = seq;
  }
  // Marks the upper end of the range NackList searches for gaps.
  highestSeq_ = std::max(highestSeq_, seq);
  lastTimestamp_.store(header.timestamp);
  // These two ids outlive their frames, so RequestKeyFrame can compare them later to choose the
  // form of its request.
  if (header.firstPacketOfFrame && header.frameType == voip::kKeyFrame) lastKeyPicture_ = header.pictureId;
  if (header.firstPacketOfFrame && header.frameType == kGoldenFrame) goldenReference_ = header.referencePictureId;
  if (frame.Complete()) {
    ready_.notify_all();
    return kInsertCompleteFrame;
  }
  return kInsertIncomplete;
}

// Decides whether a complete frame can be decoded now; the caller holds lock_. A key frame always
// can, with *missing telling that packets before it were skipped. Any other type, golden included,
// must start right after the last decoded packet: with 500 decoded last, only a frame beginning at
// 501 qualifies.
bool FrameReceiver::Decodable(const Frame& frame, bool* missing) const {
  if (!frame.Complete()) return false;
  const int type = frame.packets.begin()->second.header.frameType;
  const bool continuous = haveDecoded_ && frame.firstSeq == lastDecodedSeq_ + 1;
  if (type == voip::kKeyFrame) {
    *missing = haveDecoded_ && !continuous;
    return true;
  }
  *missing = false;
  return continuous && !waitingForKey_;
}

bool FrameReceiver::NextFrame(std::uint16_t maxWaitMs, ReceivedFrame* out, bool* wantKey) {
  *wantKey = false;
  std::unique_lock<std::mutex> guard(lock_);
  // Fixed once before the loop, so packets that wake the thread without yielding a frame do not
  // lengthen the total wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxWaitMs);
  // With a wait of 0 the buffer is searched once and the call returns without sleeping.
  bool timedOut = maxWaitMs == 0;
  for (;;) {
    if (!running_) return false;
    // The oldest decodable frame; a complete key frame further on when
    // nothing before it can be decoded.
    auto pick = frames_.end();
    bool missing = false;
    // Counts complete frames whether decodable or not; the give-up test below needs the number.
    std::size_t complete = 0;
    for (auto it = frames_.begin(); it != frames_.end(); ++it) {
      if (!it->second.Complete()) continue;
      ++complete;
      bool m = false;
      // Age is judged by first sequence number and not by map order, because the 32-bit time
      // stamps that order the map can wrap.
      if (Decodable(it->second, &m) &&
          (pick == frames_.end() || it->second.firstSeq < pick->second.firstSeq)) {
        pick = it;
        missing = m;
      }
    }
    if (pick != frames_.end()) {
      // Moved out before the erase, so that the packets and the header reference taken below stay
      // valid.
      Frame frame = std::move(pick->second);
      const std::int64_t first = frame.firstSeq;
      frames_.erase(pick);
      // Drops frames whose highest packet lies before the chosen frame. Decoding moves past them,
      // so they could never be used and would only fill the buffer.
      for (auto it = frames_.begin(); it != frames_.end();) {
        const bool older = !it->second.packets.empty() && it->second.packets.rbegin()->first < first;
        it = older ? frames_.erase(it) : std::next(it);
      }
      const ReceivedPacketHeader& head = frame.packets.begin()->second.header;
      out->image = voip::EncodedImage();
      out->bytes.clear();
      out->image.timeStamp = head.timestamp;
      out->image.frameType = head.frameType == kGoldenFrame ? kGoldenFrame : head.frameType;
      out->image.encodedWidth = head.width;
      out->image.encodedHeight = head.height;
      out->image.completeFrame = true;
      // The map runs in ascending sequence order, so the payloads are joined in the order they
      // were sent even if they arrived mixed up.
      for (const auto& [seq, packet] : frame.packets) {
        out->bytes.insert(out->bytes.end(), packet.payload.begin(), packet.payload.end());
      }
      // Must follow the last insert, since growing the vector may move its storage and leave the
      // image pointing at the old place.
      out->Bind();
      out->payloadType = head.payloadType;
      out->pictureId = head.pictureId;
      out->missingFrames = missing;
      // With a current delay of 40 ms the picture is due 50 ms from now, the fixed 10 ms render
      // delay included.
      out->renderTimeMs = (clock_ ? clock_() : TickMs()) + currentDelayMs_ + kRenderDelayMs;
      haveDecoded_ = true;
      // The next delta or golden frame has to start at the number after this one.
      lastDecodedSeq_ = frame.lastSeq;
      lastDecodedTimestamp_ = head.timestamp;
      // Only a key frame ends the wait; a golden frame cannot, as Decodable refuses it until then.
      if (head.frameType == voip::kKeyFrame) waitingForKey_ = false;
      return true;
    }
    // Reached only when nothing was decodable, so nine complete frames are stuck behind a gap.
    if (complete > kGiveUpCompleteFrames) {
      // A gap that never filled: start over at the next key frame.
      frames_.clear();
      waitingForKey_ = true;
      haveDecoded_ = false;
      *wantKey = true;
      return false;
    }
    if (timedOut) return false;
    // One more look after the wait, whether woken or timed out.
    timedOut = ready_.wait_until(guard, deadline) == std::cv_status::timeout;
  }
}

// Lists the gaps between the last decoded packet and the highest one received. When there are too
// many, it empties the buffer and answers that a key frame is needed instead.
int FrameReceiver::NackList(std::vector<std::uint16_t>* list) {
  std::lock_guard<std::mutex> guard(lock_);
  list->clear();
  if (frames_.empty() || highestSeq_ < 0) return kNackListReady;
  // Before the first decode, one past the highest packet stands for "nothing to ask for"; the loop
  // below lowers it to the earliest held key frame.
  std::int64_t base = haveDecoded_ ? lastDecodedSeq_ + 1 : highestSeq_ + 1;
  if (!haveDecoded_) {
    // Before anything was decoded only a key frame's gaps are worth asking
    // for: what precedes it would be dropped again.
    for (const auto& [ts, f] : frames_) {
      // haveFirst is set only after the packet at firstSeq was stored, so at() finds it.
      if (f.haveFirst && IsReference(f.packets.at(f.firstSeq).header.frameType) &&
          f.packets.at(f.firstSeq).header.frameType == voip::kKeyFrame) {
        base = std::min(base, f.firstSeq);
      }
    }
    if (base > highestSeq_) return kNackListReady;
  }
  // One flag for each sequence number from base to highestSeq_. With base 101, highest 105 and
  // packets 101, 102 and 105 held, 103 and 104 stay false and are listed.
  std::vector<bool> held(static_cast<std::size_t>(std::max<std::int64_t>(0, highestSeq_ - base + 1)), false);
  // Limits the span to 1000 numbers, however few are missing; the check further down limits the
  // missing ones to 250.
  if (held.size() > 4 * kMaxNackList) {
    frames_.clear();
    waitingForKey_ = true;
    haveDecoded_ = false;
    return kNackNeedKey;
  }
  for (const auto& [ts, f] : frames_) {
    for (const auto& [seq, p] : f.packets) {
      if (seq >= base && seq <= highestSeq_) held[static_cast<std::size_t>(seq - base)] = true;
    }
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The cast returns to the 16-bit number used on the wire, so 65537 is asked for as 1.
    if (!held[i]) list->push_back(static_cast<std::uint16_t>(base + static_cast<std::int64_t>(i)));
  }
  if (list->size() > kMaxNackList) {
    list->clear();
    frames_.clear();
    waitingForKey_ = true;
    haveDecoded_ = false;
    return kNackNeedKey;
  }
  return kNackListReady;
}

bool FrameReceiver::HasCompleteKeyFrame() {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [ts, f] : frames_) {
    if (f.Complete() && f.packets.begin()->second.header.frameType == voip::kKeyFrame) return true;
  }
  return false;
}

bool FrameReceiver::HasCompleteGoldenReferringTo(std::int16_t reference) {
  // -1 means no reference is known. It is also the header's default, so without this test a golden
  // frame naming no reference would match.
  if (reference < 0) return false;
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [ts, f] : frames_) {
    const ReceivedPacketHeader& h = f.packets.begin()->second.header;
    if (f.Complete() && h.frameType == kGoldenFrame && h.referencePictureId == reference) return true;
  }
  return false;
}

void FrameReceiver::ReferenceMarkers(std::int16_t* lastKey, std::int16_t* goldenReference) {
  std::lock_guard<std::mutex> guard(lock_);
  *lastKey = lastKeyPicture_;
  *goldenReference = goldenReference_;
}

// Takes effect at the next UpdateTiming, which works out the current delay from it.
void FrameReceiver::SetRtt(int rttMs) {
  std::lock_guard<std::mutex> guard(lock_);
  rttMs_ = std::max(0, rttMs);
}

void FrameReceiver::SetMinimumPlayoutDelay(int ms) {
  std::lock_guard<std::mutex> guard(lock_);
  minPlayoutMs_ = std::max(0, ms);
}

int FrameReceiver::CurrentDelayMs() {
  std::lock_guard<std::mutex> guard(lock_);
  return currentDelayMs_;
}

int FrameReceiver::RenderDelayMs() { return kRenderDelayMs; }

// A round trip of 120 ms gives 60 ms, or 100 ms if that is the minimum playout delay. Decode calls
// this after a successful decode, so the delay stays 0 until the first one.
void FrameReceiver::UpdateTiming(std::int64_t /*now*/) {
  std::lock_guard<std::mutex> guard(lock_);
  // The jitter allowance: half a round trip (one retransmission's worth of
  // waiting), never below the synchronisation's minimum.
  currentDelayMs_ = std::max(minPlayoutMs_, rttMs_ / 2);
}

// --- decoder set ---

DecoderSet::DecoderSet(Maker maker) : maker_(std::move(maker)) {}

DecoderSet::~DecoderSet() { Release(); }

// Forgetting seenKey_ makes the next decoder start at a key frame, since a new one has no earlier
// pictures to build on.
void DecoderSet::ReleaseCurrent() {
  if (current_ != nullptr) {
    current_->Release();
    current_.reset();
  }
  currentCodec_ = ReceiveCodec();
  seenKey_ = false;
}

int DecoderSet::Register(const ReceiveCodec& codec) {
  if (codec.codecType == voip::kVideoCodecNone) return -4;
  auto it = codecs_.find(codec.plType);
  if (it != codecs_.end()) {
    // Blanks the current codec when its payload type is registered again, so the next frame with
    // that nonzero type no longer matches in Get and a decoder is built with the new settings.
    if (current_ != nullptr && currentCodec_.plType == codec.plType) currentCodec_ = ReceiveCodec();
    codecs_.erase(it);
  }
  codecs_[codec.plType] = codec;
  return 0;
}

// Returns the live decoder, or replaces it when the payload type changes; type 0 keeps whatever is
// current. The set keeps ownership, and the pointer holds until the decoder is next released. The
// old decoder goes before the lookup, so an unknown type leaves none at all.
voip::VideoDecoder* DecoderSet::Get(std::uint8_t payloadType) {
  if (current_ != nullptr && (payloadType == 0 || payloadType == currentCodec_.plType)) return current_.get();
  ReleaseCurrent();
  auto it = codecs_.find(payloadType);
  if (it == codecs_.end()) return nullptr;
  const ReceiveCodec& codec = it->second;
  if (codec.codecType != voip::kVideoCodecH264 && codec.codecType != voip::kVideoCodecVp8) return nullptr;
  std::unique_ptr<voip::VideoDecoder> decoder = maker_ ? maker_(codec.codecType) : nullptr;
  if (decoder == nullptr) return nullptr;
  voip::VideoCodec settings;
  settings.codecType = codec.codecType;
  // Copies as many bytes as the destination holds, so the registered name field must be at least
  // that long.
  std::memcpy(settings.plName, codec.plName, sizeof settings.plName);
  settings.plType = codec.plType;
  settings.width = codec.width;
  settings.height = codec.height;
  // The decoder becomes current only after it has been set up; on failure the local owner destroys
  // it.
  if (decoder->InitDecode(&settings, 1) != voip::kCoderOk) return nullptr;
  current_ = std::move(decoder);
  currentCodec_ = codec;
  return current_.get();
}

// Returns 0 on success, even if no picture came out, the decoder's own code for an incomplete
// frame, and -6 for other failures.
int DecoderSet::Decode(voip::VideoDecoder* decoder, const ReceivedFrame& frame, RawVideoFrame* picture,
                       DecodeReport* report) {
  *report = DecodeReport();
  if (decoder == nullptr) return -6;
  // Until a key frame has decoded, other frames are refused without reaching the decoder.
  if (frame.image.frameType != voip::kKeyFrame && !seenKey_) return -6;
  RawVideoFrame* decoded = nullptr;
  voip::DecodeInfo info;
  const int result = decoder->Decode(frame.image, &decoded, &info, frame.missingFrames, nullptr);
  // Filled in before the result is examined, so corruption is reported for a failed decode too.
  report->pictureCorrupted = info.streamError != 0;
  report->pictureProduced = result == 0 && info.done != 0 && decoded != nullptr && decoded->length != 0;
  if (result < 0) return result == voip::kCoderIncompleteFrame ? voip::kCoderIncompleteFrame : -6;
  if (result > 0) return -6;
  // Set only after success: a key frame that failed to decode leaves the set waiting for another.
  if (frame.image.frameType == voip::kKeyFrame) seenKey_ = true;
  lastPictureId_ = frame.pictureId;
  if (report->pictureProduced) {
    picture->Swap(*decoded);
    lastPayloadType_ = frame.payloadType;
    lastWidth_ = picture->width;
    lastHeight_ = picture->height;
    // The times are written after the swap, which would otherwise replace them with the decoder's
    // values.
    picture->timeStamp = frame.image.timeStamp;
    picture->renderTimeMs = frame.renderTimeMs;
  }
  return 0;
}

void DecoderSet::Reset() {
  ReleaseCurrent();
  codecs_.clear();
}

void DecoderSet::Release() {
  ReleaseCurrent();
  codecs_.clear();
}

// --- decode module ---

VideoStreamDecoderImpl::VideoStreamDecoderImpl(std::int32_t id, Clock clock, DecoderSet::Maker maker)
    : id_(id),
      clock_(clock ? std::move(clock) : Clock(&TickMs)),
      receiver_(clock_),
      decoders_(maker ? std::move(maker) : DecoderSet::Maker(&voip::CreateVideoDecoder)) {
  const std::int64_t now = clock_();
  // The NACK and retry timers start at now instead, so their first turns come after a full period.
  lastKeyRequestMs_ = now - kFirstKeyRequestBackMs;
  lastNackMs_ = now;
  lastKeyRetryMs_ = now;
}

// Stopping the receiver wakes a thread waiting for a frame but does not wait for it to leave
// Decode, so the decode thread has to be finished beforehand.
VideoStreamDecoderImpl::~VideoStreamDecoderImpl() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  receiver_.SetRunning(false);
  decoders_.Release();
}

std::int32_t VideoStreamDecoderImpl::ChangeUniqueId(std::int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  id_ = id;
  return 0;
}

std::int32_t VideoStreamDecoderImpl::Id() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return id_;
}

// Gives the time to the nearer of the two timers: 70 ms after the last NACK and 50 ms after the
// last retry, 30 and 150 ms remain, so the answer is 30. An overdue timer gives 0.
std::int64_t VideoStreamDecoderImpl::TimeUntilNextProcess() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::int64_t now = clock_();
  const std::int64_t nack = kNackPeriodMs - (now - lastNackMs_);
  const std::int64_t key = kKeyRetryPeriodMs - (now - lastKeyRetryMs_);
  return std::max<std::int64_t>(0, std::min(nack, key));
}

std::int32_t VideoStreamDecoderImpl::Process() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::int64_t now = clock_();
  std::int32_t result = 0;
  if (now - lastNackMs_ >= kNackPeriodMs) {
    lastNackMs_ = now;
    if (callback_ != nullptr) {
      std::vector<std::uint16_t> list;
      const int answer = receiver_.NackList(&list);
      if (answer == kNackListReady && !list.empty()) {
        callback_->ResendPackets(list.data(), static_cast<std::uint16_t>(list.size()));
      } else if (answer == kNackNeedKey) {
        // A success here clears keyPending_, so the retry below does not ask a second time in the
        // same pass.
        const std::int32_t r = RequestKeyFrame(now);
        if (r != 0) result = r;
      }
    }
  }
  if (now - lastKeyRetryMs_ >= kKeyRetryPeriodMs) {
    lastKeyRetryMs_ = now;
    if (keyPending_) {
      const std::int32_t r = RequestKeyFrame(now);
      // An earlier failure from the NACK step is kept.
      if (r != 0 && result == 0) result = r;
    }
  }
  return result;
}

std::int32_t VideoStreamDecoderImpl::SetReceiveChannelParameters(int rttMs) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  receiver_.SetRtt(rttMs);
  return 0;
}

// Clears the registered codecs and the callback, so both must be registered after this call. The
// decoded picture sink is kept.
std::int32_t VideoStreamDecoderImpl::InitializeReceiver() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  receiver_.Reset();
  decoders_.Reset();
  ready_ = true;
  callback_ = nullptr;
  keyPending_ = false;
  return 0;
}

std::int32_t VideoStreamDecoderImpl::RegisterReceiveCodec(const ReceiveCodec& codec) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return decoders_.Register(codec);
}

std::int32_t VideoStreamDecoderImpl::RegisterReceiveCallback(VCMReceiveCallback* callback) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  callback_ = callback;
  return 0;
}

// Asks the sender for a key frame unless it is too soon or a usable frame is already held. The
// callback runs with lock_ held; the lock is recursive, so the callback may call back into this
// object on the same thread.
std::int32_t VideoStreamDecoderImpl::RequestKeyFrame(std::int64_t now) {
  // Exactly 500 ms is still too soon. The answer is 0 although nothing was sent.
  if (now - lastKeyRequestMs_ <= kKeyRequestSpacingMs) return 0;
  if (callback_ == nullptr) return 1;
  // The buffer already holds a frame to recover with, so this counts as a request answered: the
  // pending mark goes and the spacing starts anew.
  if (receiver_.HasCompleteKeyFrame() || receiver_.HasCompleteGoldenReferringTo(lastReferenceId_)) {
    keyPending_ = false;
    lastKeyRequestMs_ = now;
    return 0;
  }
  std::int16_t lastKey = -1, goldenReference = -1;
  receiver_.ReferenceMarkers(&lastKey, &goldenReference);
  // The second form is used when the last golden frame was made against the last key frame
  // received, for example when both ids are 12.
  const std::int32_t answer = (lastKey != -1 && goldenReference != -1 && lastKey == goldenReference)
                                  ? callback_->RequestKeyFrameForm2(0)
                                  : callback_->RequestKeyFrame();
  // lastKeyRequestMs_ stays unchanged on failure, so the spacing does not hold back the retry in
  // Process.
  if (answer < 0) {
    keyPending_ = true;
    return answer;
  }
  keyPending_ = false;
  lastKeyRequestMs_ = now;
  return 0;
}

// The module lock is taken only when a key frame is needed, so ordinary packets do not wait for a
// decode in progress. Stored and duplicate packets both give 0; only a stopped buffer or a bad
// payload gives a negative code.
std::int32_t VideoStreamDecoderImpl::IncomingPacket(const std::uint8_t* payload, std::size_t length,
                                                    const ReceivedPacketHeader& header) {
  const int code = receiver_.Insert(payload, length, header);
  if (code == kInsertFlushed || code == kInsertNeedKey) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    RequestKeyFrame(clock_());
    return 0;
  }
  return code < 0 ? code : 0;
}

std::int32_t VideoStreamDecoderImpl::Decode(std::int64_t nowMs, std::uint16_t maxWaitMs) {
  {
    // Held only for this check; keeping it through NextFrame would block every other locked call
    // for the whole wait.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ready_ || !decoders_.HasCodecs()) return -1;
  }
  if (!receiver_.Running()) return -1;
  ReceivedFrame frame;
  bool wantKey = false;
  const bool got = receiver_.NextFrame(maxWaitMs, &frame, &wantKey);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Comes before the test of got, because a buffer that gave up returns no frame but still needs a
  // key frame.
  if (wantKey) RequestKeyFrame(nowMs);
  if (!got) return 1;
  voip::VideoDecoder* decoder = decoders_.Get(frame.payloadType);
  if (decoder == nullptr) return 0;  // no codec for it: the frame is dropped
  // ResetDecoder only sets this flag. The reset itself is done here, where the decoder for the
  // next frame is at hand.
  if (resetRequested_) {
    decoders_.ClearSeenKey();
    decoder->Reset();
    resetRequested_ = false;
  }
  DecodeReport report;
  int result = decoders_.Decode(decoder, frame, &decoded_, &report);
  // With no picture buffer to pass on, even a successful decode counts as failed and leads to a
  // key request below.
  if (decoded_.buffer == nullptr) result = -1;
  const int type = frame.image.frameType;
  if (result == 0) {
    receiver_.UpdateTiming(nowMs);
    if (sink_ != nullptr) sink_->OnDecodedPicture(decoded_);
    // Only an intact key or golden frame becomes the reference; its id is reported again after
    // each later successful decode.
    if (!report.pictureCorrupted && IsReference(type)) lastReferenceId_ = frame.pictureId;
    if (callback_ != nullptr) {
      if (lastReferenceId_ >= 0) callback_->ReceivedReferencePicture(static_cast<std::uint64_t>(lastReferenceId_));
      if (report.pictureProduced) callback_->FrameToRender(decoded_);
    }
  }
  // The causes are a failed decode, too many frames since a loss, a corrupted picture, or a
  // reference frame with a gap before it. RequestKeyFrame's spacing keeps repeated causes from
  // flooding the sender.
  const bool request = result < 0 || report.framesSinceLoss > kLossPropagationLimit || report.pictureCorrupted ||
                       (IsReference(type) && (!frame.image.completeFrame || frame.missingFrames));
  if (request) RequestKeyFrame(nowMs);
  return 0;
}

// Empties the buffer at once but leaves the decoder until the next Decode. Codecs and callback
// stay registered, unlike in InitializeReceiver.
std::int32_t VideoStreamDecoderImpl::ResetDecoder() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  resetRequested_ = true;
  keyPending_ = false;
  lastReferenceId_ = -1;
  receiver_.Reset();
  return 0;
}

// A null argument only asks whether a decoder is current.
std::int32_t VideoStreamDecoderImpl::GetReceiveCodec(ReceiveCodec* codec) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!decoders_.HasCurrent()) return -11;
  if (codec != nullptr) *codec = decoders_.Current();
  return 0;
}

int VideoStreamDecoderImpl::ReceiveCodecType() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return decoders_.HasCurrent() ? decoders_.Current().codecType : voip::kVideoCodecNone;
}

std::int32_t VideoStreamDecoderImpl::SetMinimumPlayoutDelay(int ms) {
  receiver_.SetMinimumPlayoutDelay(ms);
  return 0;
}

// With a 100 ms round trip and no larger minimum this is 50 + 10 + 10 = 70 ms, once a decode has
// updated the timing.
std::int32_t VideoStreamDecoderImpl::Delay() {
  return receiver_.CurrentDelayMs() + receiver_.RenderDelayMs() + kDelayExtraMs;
}

std::int32_t VideoStreamDecoderImpl::RegisterDecodedFrameCallback(DecodedPictureSink* sink) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  sink_ = sink;
  return 0;
}

std::uint32_t VideoStreamDecoderImpl::LastReceivedTimestamp() { return receiver_.LastReceivedTimestamp(); }

std::int16_t VideoStreamDecoderImpl::LastReferencePictureId() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return lastReferenceId_;
}

bool VideoStreamDecoderImpl::KeyRequestPending() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return keyPending_;
}

}  // namespace webrtc
