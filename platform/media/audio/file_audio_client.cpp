/*
 * Simulates shared-mode audio devices whose samples come from or go to WAV files. A pacer calls
 * Period on its live streams, and Period moves one period between a stream's queues and its file.
 * The client objects handed to callers hold no audio of their own: the client, its render or
 * capture service and its clock share one FileStream and work on it under its lock. A caller must
 * Initialize before Start, SetEventHandle or GetService, and must pair each successful GetBuffer
 * with a ReleaseBuffer. Scripts live in the pacer by endpoint id and are copied into streams,
 * where the calls and Period consult them.
 */
#include "platform/media/audio/file_audio_client.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/threading/sync.h"

namespace platform::media::audio {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

namespace {

constexpr HRESULT kOutOfOrder = com::MakeHresult(0x88890007);       // AUDCLNT_E_OUT_OF_ORDER
constexpr HRESULT kNotStopped = com::MakeHresult(0x88890005);       // AUDCLNT_E_NOT_STOPPED
constexpr HRESULT kWrongEndpoint = com::MakeHresult(0x88890003);    // AUDCLNT_E_WRONG_ENDPOINT_TYPE
// The header of the data chunk must begin within this many bytes of the file, or the file is
// refused.
constexpr std::size_t kHeaderProbeBytes = 64 * 1024;

// The top byte is widened to unsigned before its shift, because a value of 0x80 or more would
// otherwise be shifted into the sign bit of an int.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Block alignment, byte rate and tag are not compared, so callers check blockAlign themselves.
bool SameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.channels == b.channels && a.samplesPerSec == b.samplesPerSec && a.bitsPerSample == b.bitsPerSample;
}

}  // namespace

// Converts steady_clock time to 100-ns ticks, so 1.5 s becomes 15,000,000. The epoch is the
// clock's own: only differences between two readings mean anything.
std::int64_t PerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, kPerformanceFrequency>>>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Walks the RIFF chunks from byte 12 until it meets "data", skipping unknown ones. In the plain
// layout "fmt " sits at 12 with 16 bytes of body, the next chunk is at 12 + 8 + 16 = 36, and the
// samples start at 44. On failure info may already hold some of the values read.
bool ParseWavHeader(const std::uint8_t* bytes, std::size_t size, WavInfo* info) {
  if (bytes == nullptr || info == nullptr || size < 12) return false;
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false;
  std::size_t at = 12;
  while (at + 8 <= size) {
    const std::uint32_t length = Le32(bytes + at + 4);
    const std::uint8_t* body = bytes + at + 8;
    if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
      // Checks both the declared length and the bytes really present, since the fields below reach
      // up to body + 15.
      if (length < 16 || at + 8 + 16 > size) return false;
      const std::uint16_t tag = Le16(body);
      info->channels = Le16(body + 2);
      info->rate = Le32(body + 4);
      info->bits = Le16(body + 14);
      if ((tag != 1 && tag != 0xFFFE) || info->bits != 16 || info->channels < 1 || info->channels > 8 ||
          info->rate < 1000 || info->rate > 384000) {
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(bytes + at, "data", 4) == 0) {
      // The format must come before the data, as the walk stops at the data chunk and would leave
      // the format unread.
      if (!haveFormat) return false;
      info->dataOffset = at + 8;
      info->dataBytes = length;
      return true;
    }
    // Chunks are padded to an even length: a body of 5 bytes takes 6. The sum is made in 64 bits
    // so that a huge declared length cannot wrap and send the walk backwards.
    const std::uint64_t next = std::uint64_t(at) + 8 + length + (length & 1);
    if (next > size) return false;
    at = static_cast<std::size_t>(next);
  }
  return false;
}

// --- The stream ---

struct FileStream {
  explicit FileStream(DeviceInformation e) : endpoint(std::move(e)) {}
  ~FileStream() { CloseFile(); }

  // Guards the members below that change. The endpoint is const and may be read without it, as
  // GetService does through IsCapture.
  std::mutex lock;
  const DeviceInformation endpoint;
  FileStreamScript script;
  FileStreamStats stats;
  bool initialized = false;
  WaveFormat format;
  std::uint32_t periodFrames = 0;
  // Not owned: Period sets it for as long as the stream runs, so the event must live at least that
  // long.
  sync::Event* event = nullptr;
  bool bufferOut = false;  // GetBuffer handed out, not yet released
  // Frames granted by the last render GetBuffer, the upper limit for the matching ReleaseBuffer.
  std::uint32_t pendingFrames = 0;
  // Counts packets made, not periods: a period scripted as empty does not advance it. It selects
  // the entry of packetFrames and is the number looked up in silentPackets.
  std::uint64_t packets = 0;

  // Render: frames written and not yet consumed; the scratch buffer the
  // writer fills.
  std::deque<std::uint8_t> queue;
  // The writer gets a pointer into this buffer, and its frames join the queue only on release, so
  // Period never plays a half-written buffer.
  std::vector<std::uint8_t> scratch;
  std::FILE* file = nullptr;
  std::uint64_t fileDataBytes = 0;
  // Capture: the file's format and what is left of its data; queued packets.
  WavInfo source;
  // In bytes. Zero means the rest of the stream is silence.
  std::uint64_t sourceLeft = 0;
  struct Packet {
    std::vector<std::uint8_t> data;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    std::uint64_t devicePosition = 0;
    std::uint64_t qpcPosition = 0;
  };
  std::deque<Packet> packetQueue;
  // Frames captured since the stream was made, silence included. Reset does not set it back, so
  // device positions keep rising across a Stop, Reset and Start.
  std::uint64_t capturedPosition = 0;

  bool IsCapture() const { return endpoint.kind == DeviceClass::AudioCapture; }
  std::uint32_t Padding() const { return static_cast<std::uint32_t>(queue.size() / format.blockAlign); }

  void CloseFile() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }

  // An endpoint without a file captures silence and discards what it
  // renders; so does a capture endpoint whose file does not exist (yet).
  bool OpenFile() {
    // Runs inside Initialize once the format is set, because the header of a render file is built
    // from it. True with a null file means the stream runs without one.
    if (endpoint.file.empty()) return true;
    if (IsCapture()) {
      file = std::fopen(endpoint.file.c_str(), "rb");
      // Only a missing file counts as silence; another failure, such as denied access, makes
      // Initialize fail.
      if (file == nullptr) return errno == ENOENT;
      std::vector<std::uint8_t> head(kHeaderProbeBytes);
      const std::size_t n = std::fread(head.data(), 1, head.size(), file);
      if (!ParseWavHeader(head.data(), n, &source) || std::fseek(file, static_cast<long>(source.dataOffset), SEEK_SET)) {
        CloseFile();
        return false;
      }
      sourceLeft = source.dataBytes;
      return true;
    }
    // Truncates what an earlier stream left in the file.
    file = std::fopen(endpoint.file.c_str(), "wb");
    if (file == nullptr) return false;
    fileDataBytes = 0;
    // Writes a header with no data yet, so the file is already a well-formed, empty WAV before the
    // first period.
    return WriteHeader();
  }

  // Rewrites the 44-byte header at the front of the file to match fileDataBytes. After one period
  // of 16 kHz mono 16-bit audio the data size is 320 and the RIFF size 356.
  bool WriteHeader() {
    std::uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size is the data size plus 36 and must fit in 32 bits, so the recorded data size
    // stops at 4,294,967,259 even if the file grows further.
    const std::uint64_t data = std::min<std::uint64_t>(fileDataBytes, 0xFFFFFFFFu - 36);
    Put32(h + 4, static_cast<std::uint32_t>(36 + data));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, format.channels);
    Put32(h + 24, format.samplesPerSec);
    Put32(h + 28, format.avgBytesPerSec);
    Put16(h + 32, format.blockAlign);
    Put16(h + 34, format.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, static_cast<std::uint32_t>(data));
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file) != sizeof h) return false;
    // Goes back to the end because Period's next write must append, and flushes so that other
    // readers of the file see the new period.
    return std::fseek(file, 0, SEEK_END) == 0 && std::fflush(file) == 0;
  }

  // One frame of the source in the stream's format: the file's channels are
  // mapped onto the stream's (mono is repeated, extra channels dropped, a
  // mono stream takes the first channel).
  void ReadFrames(std::uint8_t* out, std::uint32_t frames, bool* silent) {
    // Without a file the source has no channels; one is assumed so that the buffer and the index
    // channels - 1 below stay valid.
    const std::uint16_t channels = std::max<std::uint16_t>(source.channels, 1);
    const std::uint32_t inFrame = channels * 2u;
    std::vector<std::int16_t> in(channels);
    auto* samples = reinterpret_cast<std::int16_t*>(out);
    // Stays false only if not a single frame came from the file. A packet that runs past the end
    // part way is therefore not silent: it holds the last frames followed by zeros.
    bool anyRead = false;
    for (std::uint32_t f = 0; f < frames; ++f) {
      // Reads whole frames only, so a trailing partial frame counts as the end of the data.
      bool have = file != nullptr && sourceLeft >= inFrame && std::fread(in.data(), 1, inFrame, file) == inFrame;
      if (have) {
        sourceLeft -= inFrame;
        anyRead = true;
      } else {
        std::fill(in.begin(), in.end(), 0);
        // Makes the end final: after one short read the file is not tried again.
        sourceLeft = 0;
      }
      for (std::uint16_t c = 0; c < format.channels; ++c) {
        // Extra stream channels repeat the file's last one: a stereo file on a four-channel stream
        // is read as channels 0, 1, 1, 1.
        samples[f * format.channels + c] = in[std::min<std::uint16_t>(c, channels - 1)];
      }
    }
    *silent = !anyRead;
  }

  // One device period.
  void Period() {
    std::lock_guard<std::mutex> guard(lock);
    // Stopped streams return before the count below, so the period numbers of a script cover
    // running periods only.
    if (!initialized || !stats.running || script.invalidated) return;
    ++stats.periods;
    if (IsCapture()) {
      // Script numbering starts at 0, while the counter has already been raised for this period.
      const std::uint64_t period = stats.periods - 1;
      if (!script.emptyPeriods.contains(period)) {
        Packet p;
        // The scripted sizes repeat in turn: with 160 and 80, packets 0, 2 and 4 have 160 frames
        // and packets 1 and 3 have 80.
        p.frames = script.packetFrames.empty() ? periodFrames
                                               : script.packetFrames[packets % script.packetFrames.size()];
        p.data.resize(std::size_t(p.frames) * format.blockAlign);
        bool silent = false;
        // Called even for a packet scripted as silent, so the file position moves on and later
        // packets hold the same audio as without the script.
        ReadFrames(p.data.data(), p.frames, &silent);
        if (silent || script.silentPackets.contains(packets)) {
          p.flags |= AUDCLNT_BUFFERFLAGS_SILENT;
          std::fill(p.data.begin(), p.data.end(), 0x5A);  // a reader must not use the data of a silent packet
        }
        // The position of the packet's first frame, so it is taken before the count is advanced.
        p.devicePosition = capturedPosition;
        p.qpcPosition = static_cast<std::uint64_t>(PerformanceCounter());
        capturedPosition += p.frames;
        stats.framesCaptured += p.frames;
        ++packets;
        // The endpoint buffer holds at most its length; the oldest packets go.
        std::uint64_t queued = p.frames;
        for (const Packet& q : packetQueue) queued += q.frames;
        // With a buffer of 320 frames and two packets of 160 waiting, a third makes 480 and the
        // oldest is dropped. While a reader holds the front packet nothing is dropped, because its
        // data pointer must stay valid; the queue may then exceed the buffer until a later period.
        while (!packetQueue.empty() && !bufferOut && queued > stats.bufferFrames) {
          queued -= packetQueue.front().frames;
          packetQueue.pop_front();
          ++stats.overruns;
        }
        // Appending to a deque leaves its existing elements where they are, so a pointer given out
        // by GetBuffer survives this. The newest packet is queued even if it alone exceeds the
        // buffer.
        packetQueue.push_back(std::move(p));
      }
      stats.queuedPackets = static_cast<std::uint32_t>(packetQueue.size());
    } else {
      const std::size_t want = std::size_t(periodFrames) * format.blockAlign;
      // Starts as zeros, so whatever the queue cannot fill plays as silence.
      std::vector<std::uint8_t> out(want, 0);
      const std::size_t have = std::min(want, queue.size());
      std::copy_n(queue.begin(), have, out.begin());
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(have));
      if (have < want) ++stats.underruns;
      // A full period counts even in an underrun, so the clock built on this moves at a steady
      // rate.
      stats.framesConsumed += periodFrames;
      stats.padding = Padding();
      if (file != nullptr) {
        if (std::fwrite(out.data(), 1, out.size(), file) == out.size()) {
          fileDataBytes += out.size();
          // The header is brought up to date after each period, so the file stays readable if the
          // program ends abruptly. A failed write closes the file and the stream carries on
          // without it.
          if (!WriteHeader()) CloseFile();
        } else {
          CloseFile();
        }
      }
    }
    // Set last, when the new packet or the freed room is already in place. A client woken here
    // waits on the lock until Period returns.
    if (event != nullptr && !script.withholdEvents) event->Set();
  }
};

// --- Pacers ---

void AudioPacer::Advance() {
  // Strong references keep the streams alive while they run outside the pacer's lock. That keeps
  // file writes from blocking other pacer calls, and no pacer method holds its own lock and a
  // stream's together, so no lock order is needed.
  std::vector<std::shared_ptr<FileStream>> live;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(streams_, [](const std::weak_ptr<FileStream>& w) { return w.expired(); });
    for (auto& w : streams_) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) s->Period();
}

// Stores the script for streams made later and replaces the one in the endpoint's latest stream,
// if that is still alive. Older streams of the endpoint keep theirs.
void AudioPacer::SetScript(const std::string& endpointId, FileStreamScript script) {
  std::shared_ptr<FileStream> stream;
  {
    std::lock_guard<std::mutex> guard(lock_);
    scripts_[endpointId] = script;
    // An unknown id gets an empty entry here, whose lock() gives null.
    stream = latest_[endpointId].lock();
  }
  if (stream) {
    std::lock_guard<std::mutex> guard(stream->lock);
    stream->script = std::move(script);
  }
}

FileStreamScript AudioPacer::ScriptFor(const std::string& endpointId) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = scripts_.find(endpointId);
  return it == scripts_.end() ? FileStreamScript{} : it->second;
}

FileStreamStats AudioPacer::Stats(const std::string& endpointId) {
  std::shared_ptr<FileStream> stream;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stream = latest_[endpointId].lock();
  }
  if (!stream) return {};
  std::lock_guard<std::mutex> guard(stream->lock);
  FileStreamStats s = stream->stats;
  // Recomputed because the stored figures date from the last period, and clients may have written
  // or read since.
  s.padding = stream->IsCapture() ? 0 : stream->Padding();
  s.queuedPackets = static_cast<std::uint32_t>(stream->packetQueue.size());
  return s;
}

std::shared_ptr<FileStream> AudioPacer::MakeStream(const DeviceInformation& endpoint) {
  auto stream = std::make_shared<FileStream>(endpoint);
  // ScriptFor takes the pacer's lock itself, so it has to run before the block below; the mutex is
  // not recursive.
  stream->script = ScriptFor(endpoint.id);
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The pacer keeps weak references only: a stream ends when its clients let go of it, and
    // Advance then removes the entry.
    streams_.push_back(stream);
    latest_[endpoint.id] = stream;
  }
  StreamMade();
  return stream;
}

// Sets the flag under the lock so that the thread cannot miss it between its check and its wait,
// then joins, since the thread uses this object's members.
TimerPacer::~TimerPacer() {
  {
    std::lock_guard<std::mutex> guard(threadLock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TimerPacer::StreamMade() {
  std::lock_guard<std::mutex> guard(threadLock_);
  // One thread serves all streams; later streams find it already running.
  if (thread_.joinable() || stop_) return;
  thread_ = std::thread([this] {
    // Deadlines are added up from the start rather than from each wake-up, so delays do not
    // accumulate. After a late wake-up the missed periods follow at once until the clock has
    // caught up.
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(threadLock_);
    while (!stop_) {
      next += std::chrono::milliseconds(10);
      if (wake_.wait_until(lk, next, [this] { return stop_; })) break;
      // Released during the periods so that StreamMade and the destructor need not wait for file
      // access.
      lk.unlock();
      Advance();
      lk.lock();
    }
  });
}

// --- The COM objects ---

namespace {

class FileRenderClient;
class FileCaptureClient;
class FileClock;

// The control side of a stream. Format questions may be asked before Initialize, while Start,
// Stop, Reset, SetEventHandle, GetService and the calls built on Read need it first.
class FileAudioClient final : public IAudioClient {
 public:
  explicit FileAudioClient(std::shared_ptr<FileStream> s) : s_(std::move(s)) {}

  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioClient>(this, iid, IID_IAudioClient, out);
  }

  // Succeeds once per stream. The flags, the periodicity and the session id are not used.
  HRESULT Initialize(std::uint32_t shareMode, std::uint32_t, REFERENCE_TIME bufferDuration, REFERENCE_TIME,
                     const WaveFormat* format, const GUID*) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (s_->initialized) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (shareMode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;  // exclusive mode is not offered
    // ReadFrames and WriteHeader work in 16-bit samples, and SameFormat does not look at
    // blockAlign, so both are checked here.
    if (!Supported(*format) || format->bitsPerSample != 16 || format->blockAlign != format->channels * 2) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // Durations are in 100-ns units, so the limit is 2 seconds.
    if (bufferDuration < 0 || bufferDuration > 20'000'000) return E_INVALIDARG;
    s_->format = *format;
    // The frames in 10 ms: 441 at 44,100 Hz, 160 at 16,000 Hz.
    s_->periodFrames = format->samplesPerSec / 100;
    // At least two periods; longer when asked.
    const std::uint64_t asked = std::uint64_t(bufferDuration) * format->samplesPerSec / 10'000'000;
    s_->stats.bufferFrames = static_cast<std::uint32_t>(std::max<std::uint64_t>(asked, 2ull * s_->periodFrames));
    // Comes before the flag is set, so after a failed open the stream stays uninitialized and
    // Start refuses.
    if (!s_->OpenFile()) return AUDCLNT_E_DEVICE_INVALIDATED;
    s_->initialized = true;
    return S_OK;
  }

  HRESULT GetBufferSize(std::uint32_t* frames) override {
    return Read(frames, [&] { return s_->stats.bufferFrames; });
  }
  HRESULT GetStreamLatency(REFERENCE_TIME* latency) override {
    return Read(latency, [] { return kDevicePeriod; });
  }
  HRESULT GetCurrentPadding(std::uint32_t* frames) override {
    // For capture this is the sum over all queued packets, including one that a reader holds but
    // has not released.
    return Read(frames, [&]() -> std::uint32_t {
      if (!s_->IsCapture()) return s_->Padding();
      std::uint32_t n = 0;
      for (const auto& p : s_->packetQueue) n += p.frames;
      return n;
    });
  }

  HRESULT IsFormatSupported(std::uint32_t shareMode, const WaveFormat* format, WaveFormat* closest) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (shareMode != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if (format->formatTag == 1 && Supported(*format) && format->blockAlign == format->channels * format->bitsPerSample / 8) {
      return S_OK;
    }
    // The first format listed for the endpoint is the suggestion, the same one GetMixFormat
    // reports.
    if (closest != nullptr && !s_->endpoint.formats.empty()) {
      *closest = s_->endpoint.formats.front();
      return S_FALSE;
    }
    return AUDCLNT_E_UNSUPPORTED_FORMAT;
  }

  HRESULT GetMixFormat(WaveFormat* format) override {
    if (format == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (s_->endpoint.formats.empty()) return E_FAIL;
    *format = s_->endpoint.formats.front();
    return S_OK;
  }

  HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
    if (defaultPeriod == nullptr && minimumPeriod == nullptr) return E_POINTER;
    if (defaultPeriod != nullptr) *defaultPeriod = kDevicePeriod;
    if (minimumPeriod != nullptr) *minimumPeriod = kDevicePeriod;
    return S_OK;
  }

  HRESULT Start() override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (s_->stats.running) return kNotStopped;
    // Counts down in the stream's own copy of the script, so a new stream on the endpoint begins
    // with the full number again. Calls rejected above do not use up a refusal.
    if (s_->script.refuseStarts > 0) {
      --s_->script.refuseStarts;
      return E_FAIL;
    }
    s_->stats.running = true;
    return S_OK;
  }

  // Queued frames and packets stay, so a later Start goes on from them; Reset discards them.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    const bool was = s_->stats.running;
    s_->stats.running = false;
    return was ? S_OK : S_FALSE;
  }

  HRESULT Reset() override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (s_->stats.running) return kNotStopped;
    // A capture reader's pointer leads into the packet queue, and clearing it would leave that
    // pointer dangling.
    if (s_->bufferOut) return kOutOfOrder;
    s_->queue.clear();
    s_->packetQueue.clear();
    return S_OK;
  }

  HRESULT SetEventHandle(void* event) override {
    if (event == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    // The handle must be a pointer to a sync::Event; the cast cannot check it.
    s_->event = static_cast<sync::Event*>(event);
    return S_OK;
  }

  HRESULT GetService(const GUID& iid, void** out) override;

 private:
  bool Supported(const WaveFormat& f) const {
    return std::any_of(s_->endpoint.formats.begin(), s_->endpoint.formats.end(),
                       [&](const WaveFormat& e) { return SameFormat(e, f); });
  }

  // Shared checks of the simple getters. The value is computed with the stream's lock held, so the
  // functions passed in must not lock it again.
  template <class T, class F>
  HRESULT Read(T* out, F value) {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
    *out = value();
    return S_OK;
  }

  std::shared_ptr<FileStream> s_;
};

class FileRenderClient final : public IAudioRenderClient {
 public:
  explicit FileRenderClient(std::shared_ptr<FileStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioRenderClient>(this, iid, IID_IAudioRenderClient, out);
  }

  HRESULT GetBuffer(std::uint32_t frames, std::uint8_t** data) override {
    if (data == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (s_->bufferOut) return kOutOfOrder;
    // The difference cannot wrap: each grant is limited to the free room and only one can be out,
    // so the padding never exceeds the buffer. With 320 frames and 160 queued, up to 160 may be
    // asked for.
    if (frames > s_->stats.bufferFrames - s_->Padding()) return AUDCLNT_E_BUFFER_TOO_LARGE;
    // Zeroed first, so frames the writer leaves untouched are silence. The pointer holds until the
    // next GetBuffer.
    s_->scratch.assign(std::size_t(frames) * s_->format.blockAlign, 0);
    s_->bufferOut = true;
    s_->pendingFrames = frames;
    *data = s_->scratch.data();
    return S_OK;
  }

  // May release fewer frames than were granted; only those are queued, and 0 gives the buffer back
  // unused.
  HRESULT ReleaseBuffer(std::uint32_t frames, std::uint32_t flags) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->bufferOut) return kOutOfOrder;
    // Checked before the flag is cleared, so after this error the buffer is still out and can be
    // released with a valid count.
    if (frames > s_->pendingFrames) return E_INVALIDARG;
    s_->bufferOut = false;
    const std::size_t bytes = std::size_t(frames) * s_->format.blockAlign;
    if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
      s_->queue.insert(s_->queue.end(), bytes, 0);
    } else {
      s_->queue.insert(s_->queue.end(), s_->scratch.begin(), s_->scratch.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    return S_OK;
  }

 private:
  std::shared_ptr<FileStream> s_;
};

class FileCaptureClient final : public IAudioCaptureClient {
 public:
  explicit FileCaptureClient(std::shared_ptr<FileStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioCaptureClient>(this, iid, IID_IAudioCaptureClient, out);
  }

  HRESULT GetBuffer(std::uint8_t** data, std::uint32_t* frames, std::uint32_t* flags, std::uint64_t* devicePosition,
                    std::uint64_t* qpcPosition) override {
    if (data == nullptr || frames == nullptr || flags == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (s_->bufferOut) return kOutOfOrder;
    // No buffer is out after this answer, so a ReleaseBuffer would be out of order.
    if (s_->packetQueue.empty()) {
      *data = nullptr;
      *frames = 0;
      *flags = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    // The packet is lent, not removed: it stays at the front, and Period drops nothing, until it
    // is released.
    auto& p = s_->packetQueue.front();
    *data = p.data.data();
    *frames = p.frames;
    *flags = p.flags;
    if (devicePosition != nullptr) *devicePosition = p.devicePosition;
    if (qpcPosition != nullptr) *qpcPosition = p.qpcPosition;
    s_->bufferOut = true;
    return S_OK;
  }

  HRESULT ReleaseBuffer(std::uint32_t frames) override {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->bufferOut) return kOutOfOrder;
    s_->bufferOut = false;
    if (frames == 0) return S_OK;  // the packet stays for the next GetBuffer
    // Packets are consumed whole: releasing 100 of 160 frames is refused, and the packet stays
    // queued for the next GetBuffer.
    if (frames != s_->packetQueue.front().frames) return E_INVALIDARG;
    s_->packetQueue.pop_front();
    return S_OK;
  }

  HRESULT GetNextPacketSize(std::uint32_t* frames) override {
    if (frames == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = s_->packetQueue.empty() ? 0 : s_->packetQueue.front().frames;
    return S_OK;
  }

 private:
  std::shared_ptr<FileStream> s_;
};

// Positions in frames: the frequency is the stream's rate.
class FileClock final : public IAudioClock {
 public:
  explicit FileClock(std::shared_ptr<FileStream> s) : s_(std::move(s)) {}
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QueryOne<IAudioClock>(this, iid, IID_IAudioClock, out);
  }
  HRESULT GetFrequency(std::uint64_t* frequency) override {
    if (frequency == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frequency = s_->format.samplesPerSec;
    return S_OK;
  }
  // Render positions count the zeros of underruns, and capture positions count packets that were
  // later dropped. The time is read under the same lock, so no period can fall between the two
  // values.
  HRESULT GetPosition(std::uint64_t* position, std::uint64_t* qpcPosition) override {
    if (position == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    *position = s_->IsCapture() ? s_->capturedPosition : s_->stats.framesConsumed;
    if (qpcPosition != nullptr) *qpcPosition = static_cast<std::uint64_t>(PerformanceCounter());
    return S_OK;
  }

 private:
  std::shared_ptr<FileStream> s_;
};

// Each call makes a new object over the same stream, so two render services share one queue and
// one outstanding buffer. The result is cleared first, so it is null on the early errors.
HRESULT FileAudioClient::GetService(const GUID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  {
    std::lock_guard<std::mutex> guard(s_->lock);
    if (s_->script.invalidated) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!s_->initialized) return AUDCLNT_E_NOT_INITIALIZED;
  }
  if (iid == IID_IAudioRenderClient) {
    if (s_->IsCapture()) return kWrongEndpoint;
    return com::MakeCom<FileRenderClient>(s_)->QueryInterface(iid, out);
  }
  if (iid == IID_IAudioCaptureClient) {
    if (!s_->IsCapture()) return kWrongEndpoint;
    return com::MakeCom<FileCaptureClient>(s_)->QueryInterface(iid, out);
  }
  if (iid == IID_IAudioClock) return com::MakeCom<FileClock>(s_)->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

}  // namespace

com::ComPtr<IAudioClient> MakeFileAudioClient(std::shared_ptr<FileStream> stream) {
  return com::MakeCom<FileAudioClient>(std::move(stream));
}

}  // namespace platform::media::audio
