/*
 * Runs video calls between cameras and channels, with one object behind all four interfaces. A
 * camera frame is scaled or copied, encoded, cut into RTP packets and sent on the camera's thread.
 * A received RTP packet either goes to an installed payload sink or is gathered into frames, which
 * are decoded in order and handed to the frame callback. Received RTCP steers the send side
 * through atomics that the next encode reads. Each channel has separate transport, send, receive
 * and statistics locks; packets are built under a lock and leave through the transport after it is
 * released.
 */
#include "vexa/engine/video_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api/video/video_codec_type.h"
#include "modules/rtp_rtcp/source/create_video_rtp_depacketizer.h"
#include "modules/rtp_rtcp/source/rtcp_packet/common_header.h"
#include "modules/rtp_rtcp/source/rtcp_packet/nack.h"
#include "modules/rtp_rtcp/source/rtcp_packet/pli.h"
#include "modules/rtp_rtcp/source/rtcp_packet/receiver_report.h"
#include "modules/rtp_rtcp/source/rtcp_packet/report_block.h"
#include "modules/rtp_rtcp/source/rtcp_packet/sender_report.h"
#include "modules/rtp_rtcp/source/rtp_format.h"
#include "modules/rtp_rtcp/source/rtp_packet_received.h"
#include "modules/rtp_rtcp/source/rtp_packet_to_send.h"
#include "modules/rtp_rtcp/source/rtp_video_header.h"
#include "modules/rtp_rtcp/source/video_rtp_depacketizer.h"
#include "vexa/engine/picture_facade.h"
#include "vexa/media/video/capture_module.h"
#include "vexa/media/video/picture_functions.h"
#include "vexa/engine/video_codec_database.h"
#include "vexa/media/video/expected_bitrate.h"

namespace vie {

namespace {

constexpr int kFirstCaptureId = 1000;
constexpr unsigned kDefaultMtu = 1500;
constexpr unsigned kRtpHeaderSize = 12;
// Packets kept per channel to answer NACKs. A packet pushed out of this window can no longer be
// resent.
constexpr std::size_t kHistorySize = 600;
constexpr std::int64_t kSenderReportIntervalMs = 1000;
// With more undeliverable frames than this waiting, ReceivePacket gives up on the gap and asks for
// a key frame.
constexpr std::size_t kMaxPendingFrames = 8;
// Bounds both the packets asked for when one gap is noticed and the ids put into one NACK message
// by SendNack.
constexpr std::size_t kMaxNackIds = 64;

// Room for one coded frame: more than the raw picture, as a coded frame can
// be at the lowest quantisers.
std::size_t CodedFrameRoom(std::uint16_t width, std::uint16_t height) {
  // For 320x240 this gives 320 * 240 * 2 + 4096 = 157696 bytes, against 115200 for the raw I420
  // picture. Widening the first factor keeps the product out of int arithmetic, which two large
  // 16-bit sizes would overflow.
  return std::size_t{width} * height * 2 + 4096;
}

// The gate for codecs that can really be coded. RED and ULPFEC are listed in kCodecs, but the send
// and receive set-up refuse them through this check.
bool IsVideoCodec(int codecType) { return codecType == voip::kVideoCodecVp8 || codecType == voip::kVideoCodecH264; }

// An RTP H.264 payload as the decoder's payload record: its 16-bit length,
// then the payload as it came (the decoder takes aggregates and fragments
// apart itself).
void AppendPayloadRecord(const std::uint8_t* payload, std::size_t length, std::vector<std::uint8_t>* out) {
  // High byte first: a payload of 300 bytes is preceded by 0x01 0x2C. Records of one frame are
  // laid end to end, so the length is what separates one packet from the next.
  out->push_back(static_cast<std::uint8_t>(length >> 8));
  out->push_back(static_cast<std::uint8_t>(length));
  out->insert(out->end(), payload, payload + length);
}

VideoCodec MakeCodec(int type, const char* name, std::uint8_t pt) {
  VideoCodec codec;
  codec.codecType = type;
  std::snprintf(codec.plName, sizeof codec.plName, "%s", name);
  codec.plType = pt;
  codec.width = 320;
  codec.height = 240;
  codec.startBitrate = 500;
  codec.maxBitrate = 1000;
  codec.maxFramerate = 26;
  return codec;
}

// The position in this table is the index GetCodec takes, so reordering it changes what callers
// see. CreateChannel also registers the video entries for receiving, under the payload types given
// here.
const VideoCodec kCodecs[] = {
    MakeCodec(voip::kVideoCodecVp8, "VP8", 120),
    MakeCodec(voip::kVideoCodecH264, "H264", 122),
    MakeCodec(voip::kVideoCodecRed, "RED", 96),
    MakeCodec(voip::kVideoCodecUlpfec, "ULPFEC", 97),
};

std::int64_t NowMs() {
  // The steady clock does not jump when the system time is set, so intervals stay right. It is not
  // the time of day: values are only good for comparing with others from this function.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The engine's clock as NTP (seconds, fractions) and its middle 32 bits.
webrtc::NtpTime NtpNow(std::int64_t ms) {
  const auto seconds = static_cast<std::uint32_t>(ms / 1000);
  // The milliseconds left over become a 32-bit binary fraction: 1500 ms gives 1 second and 500 *
  // 2^32 / 1000 = 0x80000000. The shift needs 64 bits.
  const auto fractions = static_cast<std::uint32_t>((static_cast<std::uint64_t>(ms % 1000) << 32) / 1000);
  return webrtc::NtpTime(seconds, fractions);
}
// Keeps the low 16 bits of the seconds and the high 16 bits of the fraction, so the unit is
// 1/65536 second. 1.5 seconds becomes 0x00018000. Receiver reports carry times in this form.
std::uint32_t CompactNtp(webrtc::NtpTime ntp) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ntp) >> 16); }

// Sequence numbers counted on past their 16-bit wrap.
class SeqUnwrapper {
 public:
  std::int64_t Unwrap(std::uint16_t seq) {
    if (!have_) {
      have_ = true;
      last_ = seq;
      return last_;
    }
    // The signed 16-bit difference picks the shorter way round. After 65535, number 0 gives a
    // delta of 1 and the result 65536; a late 65535 after that gives -1 and the result 65535.
    // Steps must stay under half the 16-bit range to be read correctly.
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(seq - static_cast<std::uint16_t>(last_)));
    last_ += delta;
    return last_;
  }

 private:
  bool have_ = false;
  std::int64_t last_ = 0;
};

// Counts the SendScopes open on this thread. DeregisterTransport reads it to notice that it was
// called from inside a transport callback, where waiting for sends to finish would mean waiting
// for itself.
thread_local int t_sendDepth = 0;

using Packet = std::vector<std::uint8_t>;

struct PendingFrame {
  int payloadType = 0;
  // Keyed by unwrapped sequence number, so iterating yields the packets in sending order even
  // across a 16-bit wrap, and a repeated packet takes the same place.
  std::map<std::int64_t, Packet> parts;
  std::int64_t first = -1;
  std::int64_t last = -1;
  bool key = false;
  // The frame's first and last packets must be known, and the count must fill the span. With first
  // 10 and last 12, packets 10, 11 and 12 are complete. Packets 9, 10 and 12 also number three,
  // and only the check on the lowest key rejects them.
  bool Complete() const {
    return first >= 0 && last >= first && static_cast<std::int64_t>(parts.size()) == last - first + 1 &&
           parts.begin()->first == first;
  }
};

// Everything belonging to one call leg. The send and receive locks are not nested in each other by
// the methods here, and the statistics lock is taken last, inside either. Keep that order when
// adding code, or two threads can block each other.
struct Channel {
  int id = 0;

  // The transport; sends in flight are counted so that deregistration can
  // wait for them.
  std::mutex transportLock;
  std::condition_variable sendsDone;
  TransportExt* transport = nullptr;
  // Guarded by transportLock. SendScope raises it only when it got a transport, so it counts calls
  // that may still be using that pointer.
  int sendsInFlight = 0;

  std::mutex sendLock;
  bool sending = false;
  bool pacing = true;
  bool nack = true;
  unsigned mtu = kDefaultMtu;
  bool hasSendCodec = false;
  VideoCodec sendCodec;
  std::uint8_t option = 0;
  // The send side's codec database and the encoder holder it made.
  voip::VideoCodecDatabase sendCodecs;
  // Borrowed from sendCodecs, which owns the holder, and null when no encoder is set up.
  // SetSendCodec clears it before asking for a new one, so it cannot outlive a holder that gets
  // replaced.
  voip::EncoderHolder* encoder = nullptr;
  std::uint32_t sendBitrateKbps = 0;
  std::uint32_t ssrc = 0;
  std::uint16_t seq = 0;
  std::uint32_t packetCount = 0;
  std::uint32_t octetCount = 0;
  std::uint32_t lastRtpTimestamp = 0;
  std::int64_t lastSenderReportMs = 0;
  std::int64_t lastEncodeMs = -1;
  // Whole packets with their 16-bit sequence numbers, oldest at the front, so that a resent packet
  // is byte for byte the one first sent.
  std::deque<std::pair<std::uint16_t, Packet>> history;
  RawVideoFrame scaled;
  std::vector<std::uint8_t> encodedBytes;
  voip::EncodedImage encoded;
  // -1 means nothing to report. A received NACK sets 1, and the next encode takes the value and
  // puts -1 back, so one report reaches one frame. Atomic because the RTCP side writes it without
  // the send lock.
  std::atomic<int> lossReported{-1};
  // Starts true so that the first frame is requested as a key frame. It is set again by a picture
  // loss request, by StartSend and by a new send codec.
  std::atomic<bool> keyFrameWanted{true};
  std::atomic<int> rttMs{-1};

  std::mutex recvLock;
  bool receiving = false;
  std::map<std::uint8_t, VideoCodec> receiveCodecs;
  std::map<int, std::unique_ptr<webrtc::VideoRtpDepacketizer>> depacketizers;
  ViEFrameCallback* frameCallback = nullptr;
  DecodeModule* decodeModule = nullptr;
  PayloadSink* payloadSink = nullptr;
  // Payloads handed to a sink and not yet returned. SetPayloadSink waits for zero, so the old sink
  // can be destroyed once that call is back.
  int payloadsInFlight = 0;
  std::condition_variable payloadsDone;
  // The receive side's codec database (the engine's own decoding).
  voip::VideoCodecDatabase receiveDb;
  // The time stamp only groups packets into frames. Which frame goes next is decided by sequence
  // number, so a wrapping time stamp does not upset the order.
  std::map<std::uint32_t, PendingFrame> pending;  // by RTP time stamp
  // The unwrapped number of the last packet of the last frame taken for decoding, -1 before the
  // first. Packets at or below it are dropped, and the frame starting one above it is the next in
  // order.
  std::int64_t lastDeliveredSeq = -1;
  bool waitingForKey = false;
  SeqUnwrapper unwrapper;
  std::int64_t highestSeq = -1;
  std::uint32_t remoteSsrc = 0;
  std::uint32_t lastSrCompact = 0;
  std::int64_t lastSrArrivalMs = -1;
  std::deque<std::pair<std::int64_t, std::size_t>> received;  // (ms, bytes)
  RawVideoFrame decoded;

  std::mutex statsLock;
  ChannelStats stats;
};

struct Camera {
  int id = 0;
  std::string uniqueId;
  std::unique_ptr<voip::CaptureModule> module;
  std::mutex callbackLock;
  ViEFrameCallback* callback = nullptr;
};

// Counts a send through a channel's transport.
class SendScope {
 public:
  // Reading the transport and raising the count happen under one lock. A deregistration therefore
  // either comes first, and this send finds null, or comes later and sees the count.
  explicit SendScope(Channel& channel) : channel_(channel) {
    std::lock_guard<std::mutex> guard(channel_.transportLock);
    transport_ = channel_.transport;
    if (transport_ != nullptr) ++channel_.sendsInFlight;
    ++t_sendDepth;
  }
  ~SendScope() {
    --t_sendDepth;
    if (transport_ == nullptr) return;
    std::lock_guard<std::mutex> guard(channel_.transportLock);
    if (--channel_.sendsInFlight == 0) channel_.sendsDone.notify_all();
  }
  SendScope(const SendScope&) = delete;
  SendScope& operator=(const SendScope&) = delete;
  TransportExt* transport() const { return transport_; }

 private:
  Channel& channel_;
  TransportExt* transport_ = nullptr;
};

class VideoEngineImpl final : public VideoEngine,
                              public ViEBase,
                              public ViECapture,
                              public ViECodec,
                              public ViERTP_RTCP,
                              public voip::CaptureDataCallback {
 public:
  VideoEngineImpl() : random_(std::random_device{}()) {}
  ~VideoEngineImpl() override {
    std::map<int, std::shared_ptr<Camera>> cameras;
    {
      std::lock_guard<std::mutex> guard(captureLock_);
      // The map is emptied under the lock, but cameras are stopped outside it: a frame being
      // delivered needs captureLock_ itself. Cameras go before channels, so no new frames reach a
      // channel that is being taken down.
      cameras.swap(cameras_);
    }
    for (auto& [id, camera] : cameras) {
      camera->module->StopCapture();
      camera->module->DeRegisterCaptureDataCallback();
    }
    cameras.clear();
    std::map<int, std::shared_ptr<Channel>> channels;
    {
      std::lock_guard<std::mutex> guard(channelLock_);
      channels.swap(channels_);
    }
    for (auto& [id, channel] : channels) DeregisterTransport(*channel);
  }

  ViEBase* Base() override { return this; }
  ViECapture* Capture() override { return this; }
  ViECodec* Codec() override { return this; }
  ViERTP_RTCP* RtpRtcp() override { return this; }

  int GetChannelStats(int channel, ChannelStats& stats) override {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->statsLock);
    stats = c->stats;
    return 0;
  }

  // --- base ---
  int Init() override { return 0; }

  int SetVoiceEngine(void* voiceEngine) override {
    voiceEngine_.store(voiceEngine);
    return 0;
  }

  int CreateChannel(int& channel) override {
    auto c = std::make_shared<Channel>();
    // Guards random_ and nextChannel_ as well as the map, since the generator is not safe to use
    // from two threads at once.
    std::lock_guard<std::mutex> guard(channelLock_);
    c->id = nextChannel_++;
    c->ssrc = static_cast<std::uint32_t>(random_());
    c->seq = static_cast<std::uint16_t>(random_());
    // The channel is not in the map yet, so no other thread can reach it and its receive lock is
    // not needed here.
    for (const VideoCodec& codec : kCodecs) {
      if (IsVideoCodec(codec.codecType)) RegisterReceive(*c, codec);
    }
    channels_[c->id] = c;
    channel = c->id;
    return 0;
  }

  int DeleteChannel(int channel) override {
    // Taken out of the map first, so later calls with this id fail. A call already running keeps
    // the channel alive through its own shared pointer.
    std::shared_ptr<Channel> c = TakeOut(channelLock_, channels_, channel);
    if (!c) return -1;
    {
      std::lock_guard<std::mutex> guard(captureLock_);
      for (auto& [id, connected] : connections_) connected.erase(channel);
    }
    DeregisterTransport(*c);
    return 0;
  }

  int StartSend(int channel) override { return SetFlag(channel, true, true); }
  int StopSend(int channel) override { return SetFlag(channel, true, false); }
  int StartReceive(int channel) override { return SetFlag(channel, false, true); }
  int StopReceive(int channel) override { return SetFlag(channel, false, false); }

  int RegisterSendTransport(int channel, TransportExt& transport) override {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->transportLock);
    // A transport is not replaced in place. The old one must be deregistered first, which is the
    // step that waits for its running sends.
    if (c->transport != nullptr) return -1;
    c->transport = &transport;
    return 0;
  }

  int DeregisterSendTransport(int channel) override {
    auto c = Find(channel);
    if (!c) return -1;
    DeregisterTransport(*c);
    return 0;
  }

  // Returns -1 only for an unknown channel, null data or a packet that does not parse. A packet
  // that is parsed but then ignored, for instance while receiving is stopped, still gives 0.
  int ReceivedRTPPacket(int channel, const void* data, std::size_t length) override {
    auto c = Find(channel);
    if (!c || data == nullptr) return -1;
    webrtc::RtpPacketReceived packet;
    if (!packet.Parse(static_cast<const std::uint8_t*>(data), length)) return -1;
    std::vector<std::vector<std::uint8_t>> rtcp;
    PayloadSink* sink = nullptr;
    Packet payload;
    ReceivedPayload header;
    {
      std::lock_guard<std::mutex> guard(c->recvLock);
      if (!c->receiving) return 0;
      const std::int64_t now = NowMs();
      // Whole packets, headers included, are recorded before their payload type is looked at, so
      // the received bit rate covers traffic that is not decoded. Entries older than one second
      // are dropped as new packets come in.
      c->received.emplace_back(now, length);
      while (!c->received.empty() && c->received.front().first < now - 1000) c->received.pop_front();
      c->remoteSsrc = packet.Ssrc();
      if (c->payloadSink != nullptr) {
        if (!Depacketise(*c, packet, &payload, &header)) return 0;
        sink = c->payloadSink;
        // Raised under the same lock that read the sink pointer, so SetPayloadSink cannot miss a
        // delivery that is about to start.
        ++c->payloadsInFlight;
      } else {
        ReceivePacket(*c, packet, &rtcp);
      }
    }
    if (sink != nullptr) {
      sink->IncomingPayload(c->id, payload.data(), payload.size(), header);
      std::lock_guard<std::mutex> guard(c->recvLock);
      if (--c->payloadsInFlight == 0) c->payloadsDone.notify_all();
      return 0;
    }
    // Sent after the receive lock is released. The lock is not recursive, so a transport that
    // passes packets straight back into this channel would otherwise block on it.
    SendRtcp(*c, rtcp);
    return 0;
  }

  int ReceivedRTCPPacket(int channel, const void* data, std::size_t length) override {
    auto c = Find(channel);
    if (!c || data == nullptr) return -1;
    std::vector<Packet> resend;
    std::vector<Packet> replies;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::uint8_t* end = bytes + length;
    webrtc::rtcp::CommonHeader header;
    // One datagram can hold several RTCP packets back to back. Walking stops at the first that
    // does not parse; those before it have already taken effect, and the result is still 0.
    while (bytes < end && header.Parse(bytes, static_cast<std::size_t>(end - bytes))) {
      HandleRtcp(*c, header, &resend, &replies);
      bytes = header.NextPacket();
    }
    if (!resend.empty()) {
      // Resent packets go out without pacing, as they are already late for the receiver.
      SendRtp(*c, resend, false);
      std::lock_guard<std::mutex> guard(c->statsLock);
      c->stats.packetsResent += static_cast<std::uint32_t>(resend.size());
    }
    SendRtcp(*c, replies);
    return 0;
  }

  int RegisterFrameCallback(int channel, ViEFrameCallback* callback) override {
    return OnReceiveSide(channel, [&](Channel& c) { c.frameCallback = callback; });
  }

  int SetPayloadSink(int channel, PayloadSink* sink) override {
    auto c = Find(channel);
    if (!c) return -1;
    std::unique_lock<std::mutex> guard(c->recvLock);
    // The new sink is put in place before waiting, so no further payload starts towards the old
    // one. The wait releases the lock to let deliveries finish. Do not call this from inside
    // IncomingPayload: that delivery is itself counted, so the wait would not end.
    c->payloadSink = sink;
    c->payloadsDone.wait(guard, [&] { return c->payloadsInFlight == 0; });
    return 0;
  }

  int SetDecodeModule(int channel, DecodeModule* module) override {
    return OnReceiveSide(channel, [&](Channel& c) { c.decodeModule = module; });
  }

  // --- capture ---
  int NumberOfCaptureDevices() override {
    auto info = voip::GetCaptureSource().makeDeviceInfo();
    return info ? info->NumberOfDevices() : -1;
  }

  int GetCaptureDevice(unsigned index, char* name, unsigned nameLength, char* uniqueId,
                       unsigned uniqueIdLength) override {
    auto info = voip::GetCaptureSource().makeDeviceInfo();
    if (!info) return -1;
    return info->GetDeviceName(index, name, nameLength, uniqueId, uniqueIdLength) == 0 ? 0 : -1;
  }

  int AllocateCaptureDevice(const char* uniqueId, unsigned uniqueIdLength, int& captureId) override {
    if (uniqueId == nullptr) return -1;
    // The length limit lets the caller pass an id that is not zero-terminated; a terminator inside
    // the limit still ends it.
    const std::string id(uniqueId, strnlen(uniqueId, uniqueIdLength));
    auto module = voip::GetCaptureSource().makeModule(id);
    if (!module) return -1;
    auto camera = std::make_shared<Camera>();
    camera->uniqueId = id;
    camera->module = std::move(module);
    {
      std::lock_guard<std::mutex> guard(captureLock_);
      camera->id = nextCapture_++;
      cameras_[camera->id] = camera;
    }
    // Outside the capture lock: a camera delivers under its own callback
    // lock and then takes the capture lock. It is not started yet.
    camera->module->RegisterCaptureDataCallback(this, camera->id);
    captureId = camera->id;
    return 0;
  }

  int ReleaseCaptureDevice(int captureId) override {
    // Once the camera is out of the map, a frame still arriving finds no camera and is dropped.
    // Stopping happens without captureLock_, which the delivery path needs.
    std::shared_ptr<Camera> camera = TakeOut(captureLock_, cameras_, captureId);
    if (!camera) return -1;
    {
      std::lock_guard<std::mutex> guard(captureLock_);
      connections_.erase(captureId);
    }
    camera->module->StopCapture();
    camera->module->DeRegisterCaptureDataCallback();
    return 0;
  }

  int StartCapture(int captureId, int width, int height, int maxFps) override {
    auto camera = FindCamera(captureId);
    if (!camera) return -1;
    webrtc::VideoCaptureCapability capability;
    capability.width = width;
    capability.height = height;
    capability.maxFPS = maxFps;
    // The encode path copies and scales I420 pictures only, so that format is asked of the camera.
    capability.rawType = webrtc::kVideoI420;
    return camera->module->StartCapture(capability) == 0 ? 0 : -1;
  }

  int StopCapture(int captureId) override {
    auto camera = FindCamera(captureId);
    if (!camera) return -1;
    camera->module->StopCapture();
    return 0;
  }

  int ConnectCaptureDevice(int captureId, int channel) override {
    if (!Find(channel)) return -1;
    std::lock_guard<std::mutex> guard(captureLock_);
    // Checked before the old connections are touched, so an unknown camera leaves the channel on
    // the one it had. After that the channel is removed everywhere else: it has at most one
    // camera, while a camera can feed several channels.
    if (cameras_.count(captureId) == 0) return -1;
    for (auto& [id, connected] : connections_) connected.erase(channel);
    connections_[captureId].insert(channel);
    return 0;
  }

  int DisconnectCaptureDevice(int channel) override {
    std::lock_guard<std::mutex> guard(captureLock_);
    bool found = false;
    // The erase stands left of the || on purpose. The other way round, it would be skipped for the
    // remaining cameras once one match was found.
    for (auto& [id, connected] : connections_) found = connected.erase(channel) > 0 || found;
    return found ? 0 : -1;
  }

  int RegisterObserver(VideoCaptureObserver* observer) override {
    std::lock_guard<std::mutex> guard(observerLock_);
    observer_ = observer;
    return 0;
  }

  int RegisterCaptureCallback(int captureId, ViEFrameCallback* callback) override {
    auto camera = FindCamera(captureId);
    if (!camera) return -1;
    std::lock_guard<std::mutex> guard(camera->callbackLock);
    camera->callback = callback;
    return 0;
  }

  int DeregisterCaptureCallback(int captureId) override { return RegisterCaptureCallback(captureId, nullptr); }

  int ShowCaptureSettingsDialogBox(const char*, unsigned, const char*, int, int, int) override { return -1; }

  // --- the cameras' deliveries ---
  void OnIncomingCapturedFrame(std::int32_t captureId, RawVideoFrame& frame) override {
    auto camera = FindCamera(captureId);
    if (!camera) return;
    // Shared pointers are collected under the locks and used after them, so encoding does not hold
    // up calls on other cameras and channels, and a channel deleted meanwhile stays valid until
    // its turn is over.
    std::vector<std::shared_ptr<Channel>> targets;
    {
      std::lock_guard<std::mutex> guard(captureLock_);
      auto it = connections_.find(captureId);
      if (it != connections_.end()) {
        // Here captureLock_ is held while channelLock_ is taken. Code that needs both must keep
        // this order.
        std::lock_guard<std::mutex> channels(channelLock_);
        for (int id : it->second) {
          auto c = channels_.find(id);
          if (c != channels_.end()) targets.push_back(c->second);
        }
      }
    }
    // Channels are served one after the other on the camera's thread, pacing pauses included. The
    // capture callback gets the frame only after all of them.
    for (auto& channel : targets) EncodeAndSend(*channel, frame);
    std::lock_guard<std::mutex> guard(camera->callbackLock);
    // Called under callbackLock, so once DeregisterCaptureCallback returns no delivery is still
    // running. The callback itself must not register or deregister on the same camera, as that
    // takes the same lock.
    if (camera->callback != nullptr) camera->callback->DeliverFrame(frame);
  }

  void OnCaptureEvent(std::int32_t, std::int32_t code) override {
    std::lock_guard<std::mutex> guard(observerLock_);
    if (observer_ != nullptr) observer_->CameraEvent(code);
  }

  // --- codec ---
  int NumberOfCodecs() override { return static_cast<int>(std::size(kCodecs)); }

  int GetCodec(int index, VideoCodec& codec) override {
    if (index < 0 || index >= NumberOfCodecs()) return -1;
    codec = kCodecs[index];
    return 0;
  }

  int SetSendCodec(int channel, const VideoCodec& codec) override {
    auto c = Find(channel);
    if (!c) return -1;
    // These checks come before anything is changed, so a refused codec leaves the current encoder
    // working.
    if (codec.width < 2 || codec.height < 2 || codec.maxFramerate == 0 || !IsVideoCodec(codec.codecType)) return -1;
    std::lock_guard<std::mutex> guard(c->sendLock);
    voip::VideoCodec settings;
    settings.codecType = codec.codecType;
    std::memcpy(settings.plName, codec.plName, sizeof settings.plName);
    settings.plType = codec.plType;
    settings.width = codec.width;
    settings.height = codec.height;
    // Rates the record does not give come from the picture size.
    const voip::SendBitrates expected = voip::SendCodecBitrates(codec.width, codec.height, codec.maxFramerate);
    const std::uint32_t start = codec.startBitrate != 0 ? codec.startBitrate : expected.start;
    // The maximum is never below the start rate: a start of 500 with a maximum of 300 gives 500. A
    // zero in either field takes the expected value for the picture size.
    const std::uint32_t maximum = std::max(start, codec.maxBitrate != 0 ? codec.maxBitrate : expected.maximum);
    settings.startBitrate = start;
    // A failed set-up leaves the channel without an encoder.
    c->encoder = nullptr;
    c->hasSendCodec = false;
    // The database is given the maximum rate, while each later frame is encoded with the start
    // rate kept in sendBitrateKbps.
    voip::EncoderHolder* holder = c->sendCodecs.SetSendCodec(settings, maximum, codec.maxFramerate);
    if (holder == nullptr) return -1;
    // A new encoder does not know the option chosen earlier with SetEncoderOption, so it is passed
    // on each time.
    holder->encoder->SetEncoderOption(c->option);
    c->encoder = holder;
    c->sendBitrateKbps = start;
    c->encodedBytes.assign(CodedFrameRoom(codec.width, codec.height), 0);
    c->sendCodec = codec;
    c->hasSendCodec = true;
    c->keyFrameWanted = true;
    // -1 switches off the frame interval check once, so the first frame after a codec change is
    // not dropped for following the previous one too closely.
    c->lastEncodeMs = -1;
    return 0;
  }

  int GetSendCodec(int channel, VideoCodec& codec) override {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->sendLock);
    if (!c->hasSendCodec) return -1;
    codec = c->sendCodec;
    return 0;
  }

  int SetReceiveCodec(int channel, const VideoCodec& codec) override {
    auto c = Find(channel);
    if (!c || !IsVideoCodec(codec.codecType)) return -1;
    std::lock_guard<std::mutex> guard(c->recvLock);
    return RegisterReceive(*c, codec);
  }

  int SetEncoderOption(int channel, std::uint8_t option) override {
    return OnSendSide(channel, [&](Channel& c) {
      c.option = option;
      if (c.encoder != nullptr) c.encoder->encoder->SetEncoderOption(option);
    });
  }

  int GetEncoderOption(int channel, std::uint8_t& option) override {
    return OnSendSide(channel, [&](Channel& c) { option = c.option; });
  }

  int GetReceivedBitrate(int channel, unsigned& kbps) override {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->recvLock);
    const std::int64_t now = NowMs();
    std::size_t bytes = 0;
    for (const auto& [ms, n] : c->received) {
      // Old entries are removed only when a packet arrives, so they are skipped here too. When the
      // stream stops, the rate falls to 0 within a second instead of staying at its last value.
      if (ms >= now - 1000) bytes += n;
    }
    // Bytes in one second to kbit/s: 125000 * 8 / 1000 = 1000.
    kbps = static_cast<unsigned>(bytes * 8 / 1000);
    return 0;
  }

  // --- RTP/RTCP ---
  int SetPacingStatus(int channel, bool on) override {
    return OnSendSide(channel, [&](Channel& c) { c.pacing = on; });
  }

  int SetMTU(int channel, unsigned mtu) override {
    // The lower bound leaves at least 188 bytes of payload after the 12-byte RTP header. A new
    // value counts from the next frame that is packetised; packets in the history keep their size.
    if (mtu < 200 || mtu > kDefaultMtu) return -1;
    return OnSendSide(channel, [&](Channel& c) { c.mtu = mtu; });
  }

  int SetNACKStatus(int channel, bool on) override {
    // This flag decides whether received NACKs are answered with packets from the history.
    // ReceivePacket does not consult it when asking for missing packets itself.
    return OnSendSide(channel, [&](Channel& c) { c.nack = on; });
  }

  int RequestKeyFrame(int channel) override {
    auto c = Find(channel);
    if (!c) return -1;
    // SendRtcp drops the message quietly when there is no transport, so 0 says the channel exists,
    // not that a request left.
    SendRtcp(*c, {PliFor(*c)});
    return 0;
  }

  int SendNack(int channel, const std::uint16_t* sequenceNumbers, std::size_t count) override {
    auto c = Find(channel);
    if (!c || sequenceNumbers == nullptr || count == 0) return -1;
    std::uint32_t remote = 0, own = 0;
    {
      std::lock_guard<std::mutex> guard(c->recvLock);
      remote = c->remoteSsrc;
    }
    {
      std::lock_guard<std::mutex> guard(c->sendLock);
      own = c->ssrc;
    }
    std::vector<Packet> packets;
    // Splits long lists: 150 ids become messages of 64, 64 and 22.
    for (std::size_t at = 0; at < count; at += kMaxNackIds) {
      webrtc::rtcp::Nack nack;
      nack.SetSenderSsrc(own);
      nack.SetMediaSsrc(remote);
      nack.SetPacketIds(std::vector<std::uint16_t>(sequenceNumbers + at,
                                                   sequenceNumbers + std::min(count, at + kMaxNackIds)));
      packets.push_back(ToPacket(nack.Build()));
    }
    SendRtcp(*c, packets);
    return 0;
  }

  int GetRTT(int channel, int& rttMs) override {
    auto c = Find(channel);
    if (!c) return -1;
    rttMs = c->rttMs.load();
    return 0;
  }

 private:
  // The entry of `key` (null when none), looked up or taken out under `lock`.
  template <class T>
  static std::shared_ptr<T> Lookup(std::mutex& lock, const std::map<int, std::shared_ptr<T>>& map, int key) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = map.find(key);
    // The copied shared pointer keeps the entry alive after the lock is released, even if another
    // thread takes it out of the map meanwhile.
    return it == map.end() ? nullptr : it->second;
  }
  template <class T>
  static std::shared_ptr<T> TakeOut(std::mutex& lock, std::map<int, std::shared_ptr<T>>& map, int key) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = map.find(key);
    if (it == map.end()) return nullptr;
    std::shared_ptr<T> value = std::move(it->second);
    map.erase(it);
    return value;
  }

  std::shared_ptr<Channel> Find(int channel) { return Lookup(channelLock_, channels_, channel); }
  std::shared_ptr<Camera> FindCamera(int captureId) { return Lookup(captureLock_, cameras_, captureId); }

  // Runs `change` on the channel under its send (receive) lock: 0, or -1
  // for an unknown channel.
  template <class F>
  int OnSendSide(int channel, F&& change) {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->sendLock);
    change(*c);
    return 0;
  }
  template <class F>
  int OnReceiveSide(int channel, F&& change) {
    auto c = Find(channel);
    if (!c) return -1;
    std::lock_guard<std::mutex> guard(c->recvLock);
    change(*c);
    return 0;
  }

  int SetFlag(int channel, bool send, bool on) {
    if (!send) return OnReceiveSide(channel, [&](Channel& c) { c.receiving = on; });
    return OnSendSide(channel, [&](Channel& c) {
      c.sending = on;
      // A receiver may have missed frames while sending was off, so the first frame after a start
      // is requested as a key frame, which does not depend on earlier ones.
      if (on) c.keyFrameWanted = true;
    });
  }

  static void DeregisterTransport(Channel& c) {
    std::unique_lock<std::mutex> guard(c.transportLock);
    // From here on each new SendScope gets null. Only sends that already hold the old pointer are
    // left to wait for.
    c.transport = nullptr;
    // A send deregistering its own channel is not waited for.
    if (t_sendDepth > 0) return;
    c.sendsDone.wait(guard, [&c] { return c.sendsInFlight == 0; });
  }

  void SendRtp(Channel& c, const std::vector<Packet>& packets, bool pace) {
    if (packets.empty()) return;
    SendScope scope(c);
    TransportExt* transport = scope.transport();
    if (transport == nullptr) return;
    std::chrono::microseconds gap{0};
    // With 25 frames a second and 10 packets, the pause is 500000 / 25 / 10 = 2000 microseconds,
    // so the packets take about 20 ms of the 40 ms interval. A single packet is sent without a
    // pause. The frame rate is read under the send lock, which is released before any sleep.
    if (pace && packets.size() > 1) {
      std::uint32_t fps = 0;
      {
        std::lock_guard<std::mutex> guard(c.sendLock);
        fps = c.sendCodec.maxFramerate;
      }
      // Spread over half the frame interval.
      gap = std::chrono::microseconds(500000 / std::max<std::uint32_t>(fps, 1) / packets.size());
    }
    for (const Packet& packet : packets) {
      // The result is not looked at. A packet that did not get out remains in the history and can
      // still be asked for with a NACK.
      transport->SendPacket(c.id, packet.data(), packet.size());
      if (gap.count() > 0) std::this_thread::sleep_for(gap);
    }
  }

  void SendRtcp(Channel& c, const std::vector<Packet>& packets) {
    if (packets.empty()) return;
    SendScope scope(c);
    TransportExt* transport = scope.transport();
    if (transport == nullptr) return;
    for (const Packet& packet : packets) {
      if (!packet.empty()) transport->SendRTCPPacket(c.id, packet.data(), packet.size());
    }
  }

  static Packet ToPacket(const rtc::Buffer& buffer) { return Packet(buffer.data(), buffer.data() + buffer.size()); }

  // Takes the receive lock and then the send lock, one released before the other, so it must be
  // called with neither held. ReceivePacket, which holds the receive lock, uses PliPacket instead.
  Packet PliFor(Channel& c) {
    webrtc::rtcp::Pli pli;
    std::uint32_t remote = 0;
    {
      std::lock_guard<std::mutex> guard(c.recvLock);
      remote = c.remoteSsrc;
    }
    std::lock_guard<std::mutex> guard(c.sendLock);
    pli.SetSenderSsrc(c.ssrc);
    pli.SetMediaSsrc(remote);
    return ToPacket(pli.Build());
  }

  void EncodeAndSend(Channel& c, const RawVideoFrame& frame) {
    std::vector<Packet> packets;
    std::vector<Packet> reports;
    bool pace = false;
    {
      std::lock_guard<std::mutex> guard(c.sendLock);
      if (!c.sending || c.encoder == nullptr) return;
      // A capture time of 0 counts as not given, and the engine's clock stands in for it.
      const std::int64_t now = frame.captureTimeMs != 0 ? frame.captureTimeMs : NowMs();
      const std::int64_t interval = 1000 / std::max<std::uint32_t>(c.sendCodec.maxFramerate, 1);
      // Allows a quarter of the interval for jitter. At 25 frames a second the interval is 40 ms
      // and a frame is dropped only when it comes less than 30 ms after the last encoded one.
      if (c.lastEncodeMs >= 0 && now - c.lastEncodeMs < interval - interval / 4) return;
      // The encoder works on a picture of the channel's own: the H.264
      // encoder reconstructs into it, and the camera's frame goes on to the
      // preview and the other channels.
      if (frame.width != c.sendCodec.width || frame.height != c.sendCodec.height) {
        const voip::PictureFunctions* pictures = voip::GetPictureFunctions();
        const std::size_t size = voip::I420Size(c.sendCodec.width, c.sendCodec.height);
        if (pictures == nullptr || pictures->ScaleI420 == nullptr ||
            voip::ReserveFrameBuffer(&c.scaled, static_cast<std::uint32_t>(size)) != 0 ||
            pictures->ScaleI420(frame.buffer, static_cast<int>(frame.width), static_cast<int>(frame.height),
                                c.scaled.buffer, c.sendCodec.width, c.sendCodec.height) != 0) {
          return;
        }
      } else {
        // A frame shorter than a full I420 picture is dropped before the encoder could read past
        // its end. The buffer reserved covers frame.length because that is how much is copied; the
        // length is then set to the exact picture size.
        if (frame.buffer == nullptr || frame.length < voip::I420Size(c.sendCodec.width, c.sendCodec.height) ||
            voip::ReserveFrameBuffer(&c.scaled, frame.length) != 0) {
          return;
        }
        std::memcpy(c.scaled.buffer, frame.buffer, frame.length);
      }
      c.scaled.length = static_cast<std::uint32_t>(voip::I420Size(c.sendCodec.width, c.sendCodec.height));
      c.scaled.width = c.sendCodec.width;
      c.scaled.height = c.sendCodec.height;
      c.scaled.timeStamp = frame.timeStamp;
      c.scaled.captureTimeMs = frame.captureTimeMs;
      // Taken only after the checks that can drop the frame, so a dropped frame leaves the request
      // standing. A request that arrives during encoding sets the flag again and counts for the
      // next frame. If encoding fails, the request is put back.
      const bool key = c.keyFrameWanted.exchange(false);
      voip::EncodeRequest request;
      request.feedback.lossReport = static_cast<std::int16_t>(c.lossReported.exchange(-1));
      request.bitrateKbps = c.sendBitrateKbps;
      request.frameRate = c.sendCodec.maxFramerate;
      // An unknown round-trip time, kept as -1, is passed as 0. Cast directly, it would become a
      // huge unsigned number.
      request.rttMs = static_cast<std::uint32_t>(std::max(c.rttMs.load(), 0));
      request.requestedFrameType = key ? voip::kKeyFrame : voip::kDeltaFrame;
      request.speed = c.sendCodec.complexity;
      c.encoded = voip::EncodedImage();
      // The image only borrows encodedBytes. It is valid until the next frame or a codec change,
      // so the packets must be cut from it before the send lock is released.
      c.encoded.buffer = c.encodedBytes.data();
      c.encoded.size = static_cast<std::uint32_t>(c.encodedBytes.size());
      voip::CodecSpecificInfo info;
      if (voip::EncodeStep(*c.encoder, c.scaled, request, c.encoded, info) != 0) {
        if (key) c.keyFrameWanted = true;
        return;
      }
      // Set only after a successful encode, so a frame the encoder refused does not cause the next
      // one to be dropped by the interval check.
      c.lastEncodeMs = now;
      Packetize(c, c.encoded, &packets);
      pace = c.pacing;
      // Reports go out with a frame, at most one per interval. This stands after Packetize so that
      // the counts and the RTP time stamp include the frame just coded.
      if (now - c.lastSenderReportMs >= kSenderReportIntervalMs) {
        c.lastSenderReportMs = now;
        webrtc::rtcp::SenderReport report;
        report.SetSenderSsrc(c.ssrc);
        report.SetNtp(NtpNow(NowMs()));
        report.SetRtpTimestamp(c.lastRtpTimestamp);
        report.SetPacketCount(c.packetCount);
        report.SetOctetCount(c.octetCount);
        reports.push_back(ToPacket(report.Build()));
      }
      std::lock_guard<std::mutex> stats(c.statsLock);
      ++c.stats.framesEncoded;
      // Counts what the encoder produced, not what was requested, so key frames it chose by itself
      // are included.
      if (c.encoded.frameType == voip::kKeyFrame) ++c.stats.keyFramesSent;
      c.stats.packetsSent += static_cast<std::uint32_t>(packets.size());
      for (const Packet& p : packets) c.stats.largestPacket = std::max(c.stats.largestPacket, p.size());
    }
    // Both sends run after the send lock is released: pacing sleeps, and SendRtp takes that lock
    // again to read the frame rate.
    SendRtp(c, packets, pace);
    SendRtcp(c, reports);
  }

  // Under the channel's send lock.
  static void Packetize(Channel& c, const voip::EncodedImage& image, std::vector<Packet>* out) {
    webrtc::RTPVideoHeader header;
    header.frame_type = image.frameType == voip::kKeyFrame ? webrtc::VideoFrameType::kVideoFrameKey
                                                           : webrtc::VideoFrameType::kVideoFrameDelta;
    header.width = static_cast<std::uint16_t>(image.encodedWidth);
    header.height = static_cast<std::uint16_t>(image.encodedHeight);
    webrtc::VideoCodecType type = webrtc::kVideoCodecVP8;
    if (c.sendCodec.codecType == voip::kVideoCodecH264) {
      type = webrtc::kVideoCodecH264;
      header.codec = webrtc::kVideoCodecH264;
      auto& h264 = header.video_type_header.emplace<webrtc::RTPVideoHeaderH264>();
      // This mode lets small units share one packet and large ones be split over several, so H.264
      // frames fit the payload limit.
      h264.packetization_mode = webrtc::H264PacketizationMode::NonInterleaved;
    } else {
      header.codec = webrtc::kVideoCodecVP8;
      auto& vp8 = header.video_type_header.emplace<webrtc::RTPVideoHeaderVP8>();
      vp8.InitRTPVideoHeaderVP8();
      vp8.nonReference = false;
    }
    webrtc::RtpPacketizer::PayloadSizeLimits limits;
    // The fixed header is the only overhead, as the packet is made without header extensions: an
    // MTU of 1500 leaves 1488 bytes of payload.
    limits.max_payload_len = static_cast<int>(c.mtu - kRtpHeaderSize);
    auto packetizer = webrtc::RtpPacketizer::Create(
        type, rtc::ArrayView<const std::uint8_t>(image.buffer, image.length), limits, header);
    if (!packetizer) return;
    webrtc::RtpPacketToSend packet(nullptr, c.mtu);
    packet.SetPayloadType(c.sendCodec.plType);
    packet.SetTimestamp(image.timeStamp);
    packet.SetSsrc(c.ssrc);
    // The number is written before each attempt but moves on only when a packet was made. The last
    // call, which finds nothing left, therefore uses up no number, and the next frame continues
    // without a gap. After 65535 the 16-bit counter returns to 0.
    while (packet.SetSequenceNumber(c.seq), packetizer->NextPacket(&packet)) {
      ++c.seq;
      Packet bytes(packet.data(), packet.data() + packet.size());
      c.history.emplace_back(packet.SequenceNumber(), bytes);
      if (c.history.size() > kHistorySize) c.history.pop_front();
      ++c.packetCount;
      // Payload bytes only, without RTP headers, as the octet count of a sender report is defined.
      c.octetCount += static_cast<std::uint32_t>(packet.payload_size());
      out->push_back(std::move(bytes));
    }
    c.lastRtpTimestamp = image.timeStamp;
  }

  // Made on first use and kept per codec type, owned by the channel's map. Must be called under
  // the receive lock. Anything other than H.264 is treated as VP8, which holds because only those
  // two types are registered.
  webrtc::VideoRtpDepacketizer* Depacketizer(Channel& c, int codecType) {
    auto it = c.depacketizers.find(codecType);
    if (it != c.depacketizers.end()) return it->second.get();
    auto made = webrtc::CreateVideoRtpDepacketizer(codecType == voip::kVideoCodecH264 ? webrtc::kVideoCodecH264
                                                                           : webrtc::kVideoCodecVP8);
    webrtc::VideoRtpDepacketizer* result = made.get();
    c.depacketizers[codecType] = std::move(made);
    return result;
  }

  // Under the channel's receive lock: the packet's payload and header for a
  // payload sink; false when it is not for a receive codec or does not parse.
  bool Depacketise(Channel& c, const webrtc::RtpPacketReceived& packet, Packet* payload, ReceivedPayload* header) {
    auto codec = c.receiveCodecs.find(packet.PayloadType());
    if (codec == c.receiveCodecs.end()) return false;
    webrtc::VideoRtpDepacketizer* depacketizer = Depacketizer(c, codec->second.codecType);
    if (depacketizer == nullptr) return false;
    auto parsed = depacketizer->Parse(packet.PayloadBuffer());
    if (!parsed) return false;
    payload->clear();
    // H.264 passes on the RTP payload as received, behind a length, and uses the parsed result
    // only for its flags. VP8 passes on the parsed payload, from which the RTP payload descriptor
    // has been removed.
    if (codec->second.codecType == voip::kVideoCodecH264) {
      AppendPayloadRecord(packet.payload().data(), packet.payload().size(), payload);
    } else {
      const auto* bytes = parsed->video_payload.cdata();
      payload->assign(bytes, bytes + parsed->video_payload.size());
    }
    header->sequenceNumber = packet.SequenceNumber();
    header->timestamp = packet.Timestamp();
    header->payloadType = packet.PayloadType();
    header->marker = packet.Marker();
    header->firstPacketOfFrame = parsed->video_header.is_first_packet_in_frame;
    header->keyFrame = parsed->video_header.frame_type == webrtc::VideoFrameType::kVideoFrameKey;
    return true;
  }

  // Under the channel's receive lock.
  void ReceivePacket(Channel& c, const webrtc::RtpPacketReceived& packet, std::vector<Packet>* rtcp) {
    auto codec = c.receiveCodecs.find(packet.PayloadType());
    if (codec == c.receiveCodecs.end()) return;
    const std::int64_t seq = c.unwrapper.Unwrap(packet.SequenceNumber());
    if (seq <= c.lastDeliveredSeq) return;  // late or repeated
    // Gaps ask for the missing packets.
    if (c.highestSeq >= 0 && seq > c.highestSeq + 1) {
      std::vector<std::uint16_t> missing;
      for (std::int64_t s = c.highestSeq + 1; s < seq && missing.size() < kMaxNackIds; ++s) {
        // The unwrapped number goes back to its 16-bit form for the wire: 65536 is asked for as 0.
        missing.push_back(static_cast<std::uint16_t>(s));
      }
      webrtc::rtcp::Nack nack;
      nack.SetSenderSsrc(0);
      nack.SetMediaSsrc(packet.Ssrc());
      nack.SetPacketIds(std::move(missing));
      rtcp->push_back(ToPacket(nack.Build()));
    }
    // A resent packet is older than the highest and must not lower it, or the packets after it
    // would look missing again.
    c.highestSeq = std::max(c.highestSeq, seq);
    webrtc::VideoRtpDepacketizer* depacketizer = Depacketizer(c, codec->second.codecType);
    if (depacketizer == nullptr) return;
    auto parsed = depacketizer->Parse(packet.PayloadBuffer());
    if (!parsed) return;
    // Creates the frame on its first packet. A part is stored right after, so a listed frame
    // always has at least one; the clean-up below relies on that when it reads parts.begin().
    PendingFrame& frame = c.pending[packet.Timestamp()];
    frame.payloadType = packet.PayloadType();
    Packet& part = frame.parts[seq];
    part.clear();
    if (codec->second.codecType == voip::kVideoCodecH264) {
      AppendPayloadRecord(packet.payload().data(), packet.payload().size(), &part);
    } else {
      const auto* bytes = parsed->video_payload.cdata();
      part.assign(bytes, bytes + parsed->video_payload.size());
    }
    // An H.264 frame can have several packets that may begin one (an
    // aggregate, then the first fragment): the earliest counts.
    if (parsed->video_header.is_first_packet_in_frame && (frame.first < 0 || seq < frame.first)) frame.first = seq;
    if (parsed->video_header.frame_type == webrtc::VideoFrameType::kVideoFrameKey) frame.key = true;
    if (packet.Marker()) frame.last = seq;
    // Frames are decoded in order: a complete frame that follows the last one
    // delivered without a gap, or a key frame (which makes everything older
    // moot). A frame after a gap waits for the missing packets (asked for
    // again above).
    for (;;) {
      // Each pass delivers the earliest frame that may go, and repeats because one packet can
      // release several. If 20 was delivered last and 22 completes the frame 21 to 23, that goes
      // first and a waiting complete frame from 24 to 25 follows in the next pass.
      auto next = c.pending.end();
      for (auto it = c.pending.begin(); it != c.pending.end(); ++it) {
        const PendingFrame& f = it->second;
        if (!f.Complete()) continue;
        // Before the first delivery each complete frame counts as following, delta frames too. The
        // decoder then refuses such a delta frame, and that leads to a key frame request. While
        // waitingForKey is set, only a key frame gets through.
        const bool follows = !c.waitingForKey && (c.lastDeliveredSeq < 0 || f.first == c.lastDeliveredSeq + 1);
        if (!follows && !f.key) continue;
        if (next == c.pending.end() || f.first < next->second.first) next = it;
      }
      if (next == c.pending.end()) break;
      const std::uint32_t timeStamp = next->first;
      PendingFrame done = std::move(next->second);
      c.pending.erase(next);
      for (auto it = c.pending.begin(); it != c.pending.end();) {
        // Frames that began before the delivered one can no longer be used in order. Dropping them
        // also keeps them out of the count of pending frames.
        if (it->second.parts.begin()->first < done.first) {
          it = c.pending.erase(it);
        } else {
          ++it;
        }
      }
      if (done.key) c.waitingForKey = false;
      // Moving this up makes any later packet of the delivered or skipped frames count as late at
      // the top of this method.
      c.lastDeliveredSeq = done.last;
      Packet bytes;
      for (auto& [s, part] : done.parts) bytes.insert(bytes.end(), part.begin(), part.end());
      voip::EncodedImage image;
      // The image points into this local buffer, so a decode module must not keep the pointer
      // after Decode returns.
      image.buffer = bytes.data();
      image.length = static_cast<std::uint32_t>(bytes.size());
      image.size = image.length;
      image.timeStamp = timeStamp;
      image.frameType = done.key ? voip::kKeyFrame : voip::kDeltaFrame;
      image.completeFrame = true;
      bool wantKey = false;
      if (DecodeFrame(c, image, done.payloadType, &wantKey) && c.frameCallback != nullptr) {
        // Runs with the channel's receive lock held. The callback must not call methods that take
        // this lock for the same channel, such as StopReceive, RegisterFrameCallback or
        // GetReceivedBitrate.
        c.frameCallback->DeliverFrame(c.decoded);
      }
      if (wantKey) rtcp->push_back(PliPacket(c, packet.Ssrc()));
    }
    if (c.pending.size() > kMaxPendingFrames) {
      // The gap did not fill: start again from a key frame.
      c.pending.clear();
      // Set until a complete key frame is delivered. lastDeliveredSeq stays as it is, so packets
      // of frames already shown are still recognised as late.
      c.waitingForKey = true;
      rtcp->push_back(PliPacket(c, packet.Ssrc()));
    }
  }

  static Packet PliPacket(const Channel& c, std::uint32_t mediaSsrc) {
    webrtc::rtcp::Pli pli;
    // The sender SSRC is left 0: the channel's own is guarded by the send lock, which is not taken
    // here under the receive lock.
    pli.SetSenderSsrc(0);
    pli.SetMediaSsrc(mediaSsrc);
    (void)c;
    return ToPacket(pli.Build());
  }

  // Under the receive lock: true with a picture in c.decoded.
  bool DecodeFrame(Channel& c, const voip::EncodedImage& image, int payloadType, bool* wantKey) {
    // An installed module replaces the engine's decoder entirely. It judges itself when a key
    // frame is needed, and its frames are not counted in the decoding statistics.
    if (c.decodeModule != nullptr) {
      return c.decodeModule->Decode(image, payloadType, &c.decoded, wantKey) == 0;
    }
    voip::DecoderHolder* holder = c.receiveDb.SetReceiveCodec(static_cast<std::uint8_t>(payloadType));
    if (holder == nullptr) return false;
    voip::EncodedFrame frame;
    frame.image = image;
    frame.renderTimeMs = NowMs();
    voip::DecodeInfo info;
    const int result = voip::DecodeStep(*holder, frame, c.decoded, info);
    // A delta frame before any key frame, or a broken stream: the sender
    // starts again from a key frame.
    if (info.streamError != 0 || (result == voip::kCoderRefused && holder->keyFrameDecoded == 0)) *wantKey = true;
    // A result of 0 alone is not enough: the decoder can accept a frame without having a picture
    // ready, and then c.decoded must not be delivered.
    if (result != 0 || info.done == 0) return false;
    std::lock_guard<std::mutex> stats(c.statsLock);
    ++c.stats.framesDecoded;
    if (image.frameType == voip::kKeyFrame) ++c.stats.keyFramesDecoded;
    return true;
  }

  // Under the channel's receive lock (or before the channel is listed).
  static int RegisterReceive(Channel& c, const VideoCodec& codec) {
    voip::VideoCodec settings;
    settings.codecType = codec.codecType;
    std::memcpy(settings.plName, codec.plName, sizeof settings.plName);
    settings.plType = codec.plType;
    // The database comes first and the map only on success, so a payload type accepted by
    // ReceivePacket is also known to the decoder side. Registering a payload type again replaces
    // its entry in the map.
    if (c.receiveDb.RegisterReceiveCodec(settings) != 0) return -1;
    c.receiveCodecs[codec.plType] = codec;
    return 0;
  }

  // Handles one RTCP packet. Answers and resends are only collected in the two lists; the caller
  // sends them once no channel lock is held. Packets that do not parse are ignored.
  void HandleRtcp(Channel& c, const webrtc::rtcp::CommonHeader& header, std::vector<Packet>* resend,
                  std::vector<Packet>* replies) {
    constexpr std::uint8_t kSenderReport = 200;
    constexpr std::uint8_t kReceiverReport = 201;
    constexpr std::uint8_t kTransportFeedback = 205;
    constexpr std::uint8_t kPayloadFeedback = 206;
    const std::int64_t now = NowMs();
    switch (header.type()) {
      case kSenderReport: {
        webrtc::rtcp::SenderReport report;
        if (!report.Parse(header)) return;
        std::uint32_t ownSsrc = 0;
        {
          // The scope ends before the receive lock is taken further down, which keeps the two
          // locks from being held together.
          std::lock_guard<std::mutex> guard(c.sendLock);
          ownSsrc = c.ssrc;
        }
        webrtc::rtcp::ReceiverReport reply;
        reply.SetSenderSsrc(ownSsrc);
        webrtc::rtcp::ReportBlock block;
        block.SetMediaSsrc(report.sender_ssrc());
        // Returns the middle 32 bits of the sender's own NTP time with a delay of 0, so the sender
        // can work out the round trip from its clock alone, without the two clocks agreeing.
        block.SetLastSr(CompactNtp(report.ntp()));
        block.SetDelayLastSr(0);  // answered at once
        reply.AddReportBlock(block);
        replies->push_back(ToPacket(reply.Build()));
        std::lock_guard<std::mutex> guard(c.recvLock);
        c.lastSrCompact = CompactNtp(report.ntp());
        c.lastSrArrivalMs = now;
        return;
      }
      case kReceiverReport: {
        webrtc::rtcp::ReceiverReport report;
        if (!report.Parse(header)) return;
        std::uint32_t ownSsrc = 0;
        {
          std::lock_guard<std::mutex> guard(c.sendLock);
          ownSsrc = c.ssrc;
        }
        for (const auto& block : report.report_blocks()) {
          // Only blocks about this channel's own stream matter. A last_sr of 0 means the other
          // side has not yet received a sender report, so there is no time to measure from.
          if (block.source_ssrc() != ownSsrc || block.last_sr() == 0) continue;
          // Now minus report time minus the delay at the far end, in 1/65536 second: 0x38000 -
          // 0x30000 - 0x4000 = 0x4000, and 16384 * 1000 / 65536 = 250 ms. It works because the
          // report's NTP time came from this same clock.
          const std::uint32_t rtt = CompactNtp(NtpNow(now)) - block.last_sr() - block.delay_since_last_sr();
          c.rttMs = static_cast<int>((static_cast<std::uint64_t>(rtt) * 1000) >> 16);
        }
        return;
      }
      case kTransportFeedback: {
        if (header.fmt() != webrtc::rtcp::Nack::kFeedbackMessageType) return;
        webrtc::rtcp::Nack nack;
        if (!nack.Parse(header)) return;
        // Set before the check of the nack flag, so the encoder hears of the loss even when
        // resending is switched off.
        c.lossReported = 1;
        std::lock_guard<std::mutex> guard(c.sendLock);
        if (!c.nack) return;
        // Numbers that have already left the history are passed over, and the rest are still
        // resent.
        for (std::uint16_t id : nack.packet_ids()) {
          for (const auto& [seq, bytes] : c.history) {
            if (seq == id) {
              resend->push_back(bytes);
              break;
            }
          }
        }
        std::lock_guard<std::mutex> stats(c.statsLock);
        ++c.stats.nacksReceived;
        return;
      }
      case kPayloadFeedback: {
        if (header.fmt() != webrtc::rtcp::Pli::kFeedbackMessageType) return;
        webrtc::rtcp::Pli pli;
        if (!pli.Parse(header)) return;
        // Several requests before the next frame lead to a single key frame. The flag is atomic,
        // so the send lock is not needed and a running encode does not delay this.
        c.keyFrameWanted = true;
        std::lock_guard<std::mutex> stats(c.statsLock);
        ++c.stats.keyFrameRequestsReceived;
        return;
      }
      default:
        return;
    }
  }

  std::mt19937 random_;
  std::atomic<void*> voiceEngine_{nullptr};
  std::mutex channelLock_;
  std::map<int, std::shared_ptr<Channel>> channels_;
  int nextChannel_ = 0;
  std::mutex captureLock_;
  std::map<int, std::shared_ptr<Camera>> cameras_;
  // Guarded by captureLock_. It holds plain channel ids, not pointers, so a delivery looks each
  // one up again and skips those that no longer exist.
  std::map<int, std::set<int>> connections_;  // capture id -> channels
  int nextCapture_ = kFirstCaptureId;
  std::mutex observerLock_;
  VideoCaptureObserver* observer_ = nullptr;
};

}  // namespace

std::unique_ptr<VideoEngine> CreateVideoEngine() {
  // Done before the engine exists because EncodeAndSend looks these functions up when a camera's
  // picture size differs from the codec's. Without ScaleI420, such frames are dropped.
  vexa::engine::InstallPictureFunctions();
  return std::make_unique<VideoEngineImpl>();
}

}  // namespace vie
