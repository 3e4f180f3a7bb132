// The receive side's decode module: received video payloads are kept in a
// receive buffer keyed by RTP sequence number and assembled into frames; the
// channel's decode thread takes complete frames out, the decoder of the
// frame's payload type decodes them, and the module asks the sender for
// retransmissions (every 100 ms) and key frames (at most one per 500 ms; a
// failed request is retried every 200 ms).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vexa/engine/video_engine.h"
#include "vexa/media/video/video_codec.h"
#include "vexa/media/video/raw_video_frame.h"

namespace webrtc {

using voip::RawVideoFrame;

inline constexpr int kGoldenFrame = 5;  // a key-like reference frame, here and in the decoder
inline constexpr std::int64_t kKeyRequestSpacingMs = 500;
inline constexpr std::int64_t kNackPeriodMs = 100;
inline constexpr std::int64_t kKeyRetryPeriodMs = 200;
inline constexpr int kLossPropagationLimit = 30;

// The receive buffer's answers to an inserted packet.
enum InsertCode {
  kInsertStopped = -1,      // the buffer is not running
  kInsertBadPacket = -2,    // empty or oversized payload
  kInsertIncomplete = 1,    // stored; its frame still misses packets
  kInsertCompleteFrame = 2, // stored; its frame is complete
  kInsertDuplicate = 3,     // already held, or older than what was decoded
  kInsertFlushed = 4,       // the buffer was full and was emptied: a key frame is needed
  kInsertNeedKey = 5,       // a frame that cannot be decoded before a key frame
};

// The NACK list's answers.
inline constexpr int kNackListReady = 0;
inline constexpr int kNackNeedKey = 2;

// What travels with each payload.
struct ReceivedPacketHeader {
  std::uint16_t sequenceNumber = 0;
  std::uint32_t timestamp = 0;  // 90 kHz
  std::uint8_t payloadType = 0;
  bool markerBit = false;           // last packet of its frame
  bool firstPacketOfFrame = false;
  int frameType = voip::kDeltaFrame;  // 3 key, 4 delta, 5 golden
  std::int16_t pictureId = -1;
  // The reference picture a golden frame is made against (-1: none given).
  std::int16_t referencePictureId = -1;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The video engine's receive codec record as the module keeps it.
struct ReceiveCodec {
  int codecType = voip::kVideoCodecNone;
  char plName[vie::kPayloadNameSize] = {};
  std::uint8_t plType = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// One frame taken from the receive buffer: its bytes, and the encoded
// image over them (Bind points it at the bytes).
struct ReceivedFrame {
  std::vector<std::uint8_t> bytes;
  voip::EncodedImage image;
  void Bind() {
    image.buffer = bytes.data();
    image.length = static_cast<std::uint32_t>(bytes.size());
    image.size = image.length;
  }
  ReceivedFrame() = default;
  // The image points into the bytes: a copy would point into the original.
  ReceivedFrame(const ReceivedFrame&) = delete;
  ReceivedFrame& operator=(const ReceivedFrame&) = delete;
  std::uint8_t payloadType = 0;
  std::int16_t pictureId = -1;
  std::int64_t renderTimeMs = 0;
  bool missingFrames = false;  // frames before it never arrived whole
};

// The receive buffer: packets by sequence number, frames by time stamp.
class FrameReceiver {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit FrameReceiver(Clock clock);

  void Reset();
  bool Running() const;
  void SetRunning(bool running);
  int Insert(const std::uint8_t* payload, std::size_t length, const ReceivedPacketHeader& header);
  // The oldest decodable frame, waiting up to maxWaitMs for one;
  // *wantKey set when the buffer gave up on frames and needs a key frame.
  bool NextFrame(std::uint16_t maxWaitMs, ReceivedFrame* frame, bool* wantKey);
  // 0 with the missing sequence numbers, 2 when too many are missing (the
  // buffer then starts over at the next key frame).
  int NackList(std::vector<std::uint16_t>* list);
  bool HasCompleteKeyFrame();
  bool HasCompleteGoldenReferringTo(std::int16_t reference);
  // The last key frame's picture id and the last golden frame's reference
  // (-1 each when unknown).
  void ReferenceMarkers(std::int16_t* lastKey, std::int16_t* goldenReference);
  std::uint32_t LastReceivedTimestamp() const { return lastTimestamp_.load(); }

  void SetRtt(int rttMs);
  void SetMinimumPlayoutDelay(int ms);
  // The timing's current delay and render delay.
  int CurrentDelayMs();
  int RenderDelayMs();
  void UpdateTiming(std::int64_t now);

 private:
  struct Packet {
    std::vector<std::uint8_t> payload;
    ReceivedPacketHeader header;
  };
  struct Frame {
    std::map<std::int64_t, Packet> packets;  // by unwrapped sequence number
    bool haveFirst = false;
    bool haveLast = false;
    std::int64_t firstSeq = 0;
    std::int64_t lastSeq = 0;
    bool Complete() const;
  };
  std::int64_t Unwrap(std::uint16_t seq);
  bool Decodable(const Frame& frame, bool* missing) const;

  Clock clock_;
  mutable std::mutex lock_;
  std::condition_variable ready_;
  bool running_ = true;
  std::map<std::uint32_t, Frame> frames_;  // by time stamp (unwrapped order kept by seq of first packet)
  bool haveLastSeq_ = false;
  std::int64_t lastUnwrapped_ = 0;
  bool haveDecoded_ = false;
  std::int64_t lastDecodedSeq_ = 0;
  std::uint32_t lastDecodedTimestamp_ = 0;
  bool waitingForKey_ = true;
  std::int64_t highestSeq_ = -1;
  std::int16_t lastKeyPicture_ = -1;
  std::int16_t goldenReference_ = -1;
  std::atomic<std::uint32_t> lastTimestamp_{0};
  int rttMs_ = 0;
  int minPlayoutMs_ = 0;
  int currentDelayMs_ = 0;
};

// The channel's side of the module.
class VCMReceiveCallback {
 public:
  virtual std::int32_t RequestKeyFrame() = 0;                                          // 1
  virtual std::int32_t RequestKeyFrameForm2(int value) = 0;                            // 2
  virtual std::int32_t ReceivedReferencePicture(std::uint64_t pictureId) = 0;         // 3
  virtual std::int32_t ResendPackets(const std::uint16_t* sequenceNumbers, std::uint16_t count) = 0;  // 4
  virtual std::int32_t FrameToRender(RawVideoFrame& picture) = 0;                     // 5
  virtual ~VCMReceiveCallback() = default;                                             // 6
};

class DecodedPictureSink {
 public:
  virtual std::int32_t OnDecodedPicture(RawVideoFrame& picture) = 0;
  virtual ~DecodedPictureSink() = default;
};

// The registered receive codecs and the current decoder.
// What a decode did, as the decode module acts on it: a picture produced
// (the decoder answered 0 and was done), a picture corrupted (the decoder
// reported a stream error) and the frames decoded since a loss without a key
// frame (the engine's decoders do not count them: 0).
struct DecodeReport {
  bool pictureProduced = false;
  bool pictureCorrupted = false;
  int framesSinceLoss = 0;
};

class DecoderSet {
 public:
  using Maker = std::function<std::unique_ptr<voip::VideoDecoder>(int codecType)>;
  explicit DecoderSet(Maker maker);
  ~DecoderSet();
  int Register(const ReceiveCodec& codec);
  voip::VideoDecoder* Get(std::uint8_t payloadType);
  // The decoder's picture, when it made one, is swapped into `picture`.
  int Decode(voip::VideoDecoder* decoder, const ReceivedFrame& frame, RawVideoFrame* picture, DecodeReport* report);
  void Reset();
  void Release();
  bool HasCodecs() const { return !codecs_.empty(); }
  bool HasCurrent() const { return current_ != nullptr; }
  const ReceiveCodec& Current() const { return currentCodec_; }
  void ClearSeenKey() { seenKey_ = false; }

 private:
  void ReleaseCurrent();

  Maker maker_;
  std::map<std::uint8_t, ReceiveCodec> codecs_;
  std::unique_ptr<voip::VideoDecoder> current_;
  ReceiveCodec currentCodec_;
  bool seenKey_ = false;
  std::int16_t lastPictureId_ = -1;
  std::uint8_t lastPayloadType_ = 0;
  std::uint32_t lastWidth_ = 0;
  std::uint32_t lastHeight_ = 0;
};

class VideoStreamDecoderImpl {
 public:
  using Clock = std::function<std::int64_t()>;
  // `clock` gives milliseconds (default: the library's tick count);
  // `maker` makes decoders by codec type (default: the engine's coders).
  VideoStreamDecoderImpl(std::int32_t id, Clock clock = {}, DecoderSet::Maker maker = {});
  virtual ~VideoStreamDecoderImpl();
  VideoStreamDecoderImpl(const VideoStreamDecoderImpl&) = delete;
  VideoStreamDecoderImpl& operator=(const VideoStreamDecoderImpl&) = delete;

  virtual std::int32_t ChangeUniqueId(std::int32_t id);                 // 1
  virtual std::int64_t TimeUntilNextProcess();                          // 2
  virtual std::int32_t Process();                                       // 3
  virtual std::int32_t SetReceiveChannelParameters(int rttMs);          // 5
  virtual std::int32_t InitializeReceiver();                            // 6
  virtual std::int32_t RegisterReceiveCodec(const ReceiveCodec& codec);  // 7
  virtual std::int32_t RegisterReceiveCallback(VCMReceiveCallback* callback);  // 8
  virtual std::int32_t Decode(std::int64_t nowMs, std::uint16_t maxWaitMs);    // 9
  virtual std::int32_t ResetDecoder();                                  // 10
  virtual std::int32_t GetReceiveCodec(ReceiveCodec* codec);            // 11
  virtual int ReceiveCodecType();                                       // 12
  virtual std::int32_t IncomingPacket(const std::uint8_t* payload, std::size_t length,
                                      const ReceivedPacketHeader& header);  // 13
  virtual std::int32_t SetMinimumPlayoutDelay(int ms);                  // 14
  virtual std::int32_t Delay();                                         // 15
  virtual std::int32_t RegisterDecodedFrameCallback(DecodedPictureSink* sink);  // 16
  virtual std::uint32_t LastReceivedTimestamp();                        // 17

  std::int32_t Id() const;
  std::int16_t LastReferencePictureId() const;
  bool KeyRequestPending() const;
  FrameReceiver& Receiver() { return receiver_; }

 private:
  std::int32_t RequestKeyFrame(std::int64_t now);

  std::int32_t id_;
  Clock clock_;
  mutable std::recursive_mutex lock_;
  bool ready_ = false;
  FrameReceiver receiver_;
  VCMReceiveCallback* callback_ = nullptr;
  RawVideoFrame decoded_;
  bool resetRequested_ = false;
  bool keyPending_ = false;
  std::int64_t lastKeyRequestMs_;
  DecoderSet decoders_;
  std::int64_t lastNackMs_;
  std::int64_t lastKeyRetryMs_;
  DecodedPictureSink* sink_ = nullptr;
  std::int16_t lastReferenceId_ = -1;
};

}  // namespace webrtc
