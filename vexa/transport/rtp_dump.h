// RTP dumps in the rtpplay 1.0 format: the debugging record of the media
// packets a transport received, handed on for sending, or got out.
//
// A file is the line "#!rtpplay1.0 0.0.0.0/0\n", a 16-byte header (start
// time seconds and microseconds, source address, source port, padding) and
// one record per packet: record length (packet length + 8), original length
// (the packet length for RTP, 0 for RTCP), the time offset in milliseconds
// since the writer's start, then the packet. Numbers are big-endian. The
// line and header go out with the first packet, so a file that never got a
// packet stays empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vexa/transport/transport.h"

namespace vexa::transport {

inline constexpr char kRtpDumpFirstLine[] = "#!rtpplay1.0 0.0.0.0/0\n";
inline constexpr std::size_t kRtpDumpHeaderSize = 16;
inline constexpr std::size_t kRtpDumpRecordHeaderSize = 8;
// The replay's delivery buffer: a longer record is skipped whole.
inline constexpr std::size_t kRtpDumpMaxPacket = 2048;

// The millisecond clock of dumps and replay: platform::Clock's monotonic
// reading cut to 32 bits, the clock the call library's threads time their
// delayed messages by (so a test clock moves both).
using MsClock = std::function<std::uint32_t()>;
std::uint32_t MonotonicMs();

// RTCP: second byte 192 or 200..207.
bool IsRtcpPacket(const std::uint8_t* data, std::size_t length);

// The file helpers of dumps: a name without a folder, and the folder "C:",
// stand for the data root's temporary folder. Written files are made 0600
// (in a folder made 0700), never through a symbolic link.
std::string ResolveDumpPath(const std::string& path);
std::FILE* OpenDumpForWriting(const std::string& path);
std::FILE* OpenDumpForReading(const std::string& path);

class RtpDumpWriter {
 public:
  // Takes the stream (closed with the writer); the start time is the clock
  // now.
  RtpDumpWriter(std::FILE* file, MsClock clock = MonotonicMs);
  ~RtpDumpWriter();
  RtpDumpWriter(const RtpDumpWriter&) = delete;
  RtpDumpWriter& operator=(const RtpDumpWriter&) = delete;

  // Writes the line and header first if not yet written; false when the
  // file refused the bytes or the packet does not fit a record.
  bool WritePacket(const std::uint8_t* data, std::size_t length);

 private:
  std::FILE* file_;
  MsClock clock_;
  std::uint32_t start_;
  bool headerWritten_ = false;
};

struct RtpDumpPacket {
  std::uint32_t elapsedMs = 0;
  bool rtcp = false;
  std::vector<std::uint8_t> data;
};

// Reads a dump from a stream it does not own. Every length is checked
// against what the stream gave: a damaged line or header, or a record whose
// length passes the end of the file, ends the reading; a record longer than
// kRtpDumpMaxPacket is skipped whole.
class RtpDumpReader {
 public:
  explicit RtpDumpReader(std::FILE* file) : file_(file) {}
  // The next packet; false at the end or on damage (then for good).
  bool ReadPacket(RtpDumpPacket& packet);
  // The start time of the file in milliseconds (after the first read).
  std::uint32_t FileStartMs() const { return startMs_; }

 private:
  bool ReadHeader();
  std::FILE* file_;
  bool headerRead_ = false;
  bool failed_ = false;
  std::uint32_t startMs_ = 0;
};

// The six recording slots of a transport: 0 audio in, 1 video in, 2 audio
// out, 3 video out, 4 audio sent, 5 video sent. `names` in that order.
class RtpDumpRecorder final : public PacketRecorder {
 public:
  RtpDumpRecorder(const std::array<std::string, 6>& names, MsClock clock = MonotonicMs);
  void Record(Slot slot, const std::string& channel, const std::uint8_t* data, std::size_t length) override;
  // Whether the slot's file opened.
  bool HasWriter(int slot) const { return slots_[static_cast<std::size_t>(slot)].writer != nullptr; }

  // The files of a transport's parameters: the six configured names (in the
  // parameters' order audio in/out/sent, video in/out/sent) when all are set,
  // else rtpDumpPath + "/" + logPref + medium + suffix.
  static std::array<std::string, 6> FileNames(const TransportParams& params);

 private:
  struct SlotWriter {
    std::mutex lock;
    std::unique_ptr<RtpDumpWriter> writer;
  };
  std::array<SlotWriter, 6> slots_;
};

}  // namespace vexa::transport
