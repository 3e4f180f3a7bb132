/*
 * Stores media packets in dump files and reads them back. On the recording side, a recorder picks
 * one of six writers by direction and medium, and the writer puts a timed record into its file. On
 * the replay side, a reader takes the header before its first packet and then yields one record
 * per call until the data ends or stops making sense. Both sides share the big-endian number
 * helpers and the path rules, so a name resolves to the same file for writing and for reading.
 */
#include "vexa/transport/rtp_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/clock/clock.h"
#include "platform/storage/data_root.h"

namespace vexa::transport {

namespace {

void PutU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, v >> 16);
  PutU16(p + 2, v);
}

std::uint32_t GetU16(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t GetU32(const std::uint8_t* p) { return (GetU16(p) << 16) | GetU16(p + 2); }

bool ReadExactly(std::FILE* file, void* into, std::size_t n) { return n == 0 || std::fread(into, 1, n, file) == n; }

// Creates missing parents first, each with mode 0700; folders that already exist keep their mode.
// The comparison with the parent stops the recursion at the root, whose parent is itself.
bool MakePrivateFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder && !MakePrivateFolders(folder.parent_path())) {
    return false;
  }
  // EEXIST is accepted because another thread or process may have made the folder meanwhile. The
  // last check still refuses the path if what exists there is not a folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::uint32_t MonotonicMs() { return static_cast<std::uint32_t>(platform::Clock::TickCount64()); }

bool IsRtcpPacket(const std::uint8_t* data, std::size_t length) {
  if (length < 2) return false;
  const std::uint8_t type = data[1];
  return type == 192 || (type >= 200 && type <= 207);
}

std::string ResolveDumpPath(const std::string& path) {
  if (path.empty()) return path;
  // The drive forms are tested before the plain-name rule, which would otherwise turn "C:" into a
  // file of that name. "C:/a/b.rtp" and "C:\a.rtp" lose their first three characters and land
  // under the temporary folder, as "a.rtp" does; "logs/a.rtp" is left unchanged.
  if (path == "C:") return platform::storage::TemporaryFolderPath().string();
  if (path.rfind("C:/", 0) == 0 || path.rfind("C:\\", 0) == 0) {
    return (platform::storage::TemporaryFolderPath() / path.substr(3)).string();
  }
  if (path.find('/') == std::string::npos) return (platform::storage::TemporaryFolderPath() / path).string();
  return path;
}

std::FILE* OpenDumpForWriting(const std::string& name) {
  const std::string path = ResolveDumpPath(name);
  if (path.empty()) return nullptr;
  const std::filesystem::path p(path);
  if (p.has_parent_path() && !MakePrivateFolders(p.parent_path())) return nullptr;
  // The mode given here counts only when the file is created, so fchmod sets it again for one that
  // already existed. O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0600);
  std::FILE* file = ::fdopen(fd, "wb");
  // A successful fdopen takes over the descriptor, and fclose will close it; only on failure is it
  // still ours to close.
  if (file == nullptr) ::close(fd);
  return file;
}

std::FILE* OpenDumpForReading(const std::string& name) {
  const std::string path = ResolveDumpPath(name);
  if (path.empty()) return nullptr;
  return std::fopen(path.c_str(), "rbe");
}

RtpDumpWriter::RtpDumpWriter(std::FILE* file, MsClock clock)
    : file_(file), clock_(std::move(clock)), start_(clock_()) {}

RtpDumpWriter::~RtpDumpWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RtpDumpWriter::WritePacket(const std::uint8_t* data, std::size_t length) {
  // The record length includes its own 8 bytes and has to fit 16 bits, so the longest packet is
  // 65527 bytes.
  if (file_ == nullptr || length + kRtpDumpRecordHeaderSize > 0xFFFF) return false;
  if (!headerWritten_) {
    std::uint8_t header[kRtpDumpHeaderSize] = {};
    // A start of 12345 ms is stored as 12 seconds and 345000 microseconds, which ReadHeader turns
    // back into 12345.
    PutU32(header, start_ / 1000);
    PutU32(header + 4, (start_ % 1000) * 1000);
    if (std::fwrite(kRtpDumpFirstLine, 1, sizeof(kRtpDumpFirstLine) - 1, file_) != sizeof(kRtpDumpFirstLine) - 1 ||
        std::fwrite(header, 1, sizeof(header), file_) != sizeof(header)) {
      return false;
    }
    headerWritten_ = true;
  }
  std::uint8_t record[kRtpDumpRecordHeaderSize];
  PutU16(record, static_cast<std::uint32_t>(length + kRtpDumpRecordHeaderSize));
  // A zero here is the only mark of RTCP in the file, and ReadPacket relies on it.
  PutU16(record + 2, IsRtcpPacket(data, length) ? 0 : static_cast<std::uint32_t>(length));
  // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  PutU32(record + 4, clock_() - start_);
  if (std::fwrite(record, 1, sizeof(record), file_) != sizeof(record)) return false;
  if (length != 0 && std::fwrite(data, 1, length, file_) != length) return false;
  // Flushing after each packet hands the complete record to the system, so it does not wait in the
  // stream buffer until the file is closed.
  return std::fflush(file_) == 0;
}

bool RtpDumpReader::ReadHeader() {
  // The first line: "#!rtpplay1.0 " and an address, up to a newline.
  static constexpr char kPrefix[] = "#!rtpplay1.0 ";
  static constexpr std::size_t kMaxLine = 80;
  std::string line;
  for (;;) {
    const int c = std::fgetc(file_);
    // The length is tested before the newline, so a first line may have at most 79 characters.
    // This bounds the memory used on a file that has no newline.
    if (c == EOF || line.size() >= kMaxLine) return false;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (line.rfind(kPrefix, 0) != 0) return false;
  std::uint8_t header[kRtpDumpHeaderSize];
  if (!ReadExactly(file_, header, sizeof(header))) return false;
  startMs_ = GetU32(header) * 1000 + GetU32(header + 4) / 1000;
  return true;
}

bool RtpDumpReader::ReadPacket(RtpDumpPacket& packet) {
  if (failed_ || file_ == nullptr) return false;
  if (!headerRead_) {
    if (!ReadHeader()) {
      failed_ = true;
      return false;
    }
    headerRead_ = true;
  }
  for (;;) {
    std::uint8_t record[kRtpDumpRecordHeaderSize];
    if (!ReadExactly(file_, record, sizeof(record))) break;
    const std::uint32_t recordLength = GetU16(record);
    // A length below 8 cannot cover the record header, and with no marker between records there is
    // no way to find the next one, so reading ends. A valid length of 180 means 172 packet bytes.
    if (recordLength < kRtpDumpRecordHeaderSize) break;
    const std::size_t length = recordLength - kRtpDumpRecordHeaderSize;
    if (length > kRtpDumpMaxPacket) {
      // Too long for delivery: skipped whole, when the file holds it whole.
      std::vector<std::uint8_t> skip(length);
      // The bytes are read, not seeked over, because seeking past the end would succeed and hide a
      // cut-off record.
      if (!ReadExactly(file_, skip.data(), length)) break;
      continue;
    }
    packet.data.resize(length);
    if (!ReadExactly(file_, packet.data.data(), length)) break;
    packet.rtcp = GetU16(record + 2) == 0;
    packet.elapsedMs = GetU32(record + 4);
    return true;
  }
  failed_ = true;
  packet.data.clear();
  return false;
}

std::array<std::string, 6> RtpDumpRecorder::FileNames(const TransportParams& params) {
  std::array<std::string, 6> names;
  bool allSet = true;
  // A single empty name discards the whole configured set, and all six names are then generated.
  for (const std::string& n : params.dumpFiles) allSet = allSet && !n.empty();
  if (allSet) {
    // The parameters hold audio in, out, sent, then video in, out, sent.
    static constexpr int kFromParams[6] = {0, 3, 1, 4, 2, 5};
    // Slots alternate audio and video while the parameters group by medium, so slot 1, video in,
    // takes parameter 3. For generated names, slot 3 gives "_video" and suffix 1, "_out.rtp".
    for (std::size_t i = 0; i < 6; ++i) names[i] = params.dumpFiles[static_cast<std::size_t>(kFromParams[i])];
    return names;
  }
  static constexpr const char* kSuffix[3] = {"_in.rtp", "_out.rtp", "_outsent.rtp"};
  for (std::size_t i = 0; i < 6; ++i) {
    names[i] = params.rtpDumpPath + "/" + params.logPref + ((i % 2) == 0 ? "_audio" : "_video") + kSuffix[i / 2];
  }
  return names;
}

RtpDumpRecorder::RtpDumpRecorder(const std::array<std::string, 6>& names, MsClock clock) {
  for (std::size_t i = 0; i < 6; ++i) {
    // A file that cannot be opened leaves its slot without a writer. Record then drops those
    // packets silently while the other slots go on recording.
    if (std::FILE* file = OpenDumpForWriting(names[i])) slots_[i].writer = std::make_unique<RtpDumpWriter>(file, clock);
  }
}

void RtpDumpRecorder::Record(Slot slot, const std::string& channel, const std::uint8_t* data, std::size_t length) {
  std::size_t index = slot == Slot::In ? 0 : slot == Slot::Out ? 2 : 4;
  if (channel == "video_rtp" || channel == "video_rtcp") ++index;
  SlotWriter& s = slots_[index];
  // Each slot has its own lock, so threads recording different directions or media do not wait for
  // each other's file writes.
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.writer) s.writer->WritePacket(data, length);
}

}  // namespace vexa::transport
