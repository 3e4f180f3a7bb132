/*
 * Plays two recorded packet files back to the events listener, paced by their recorded time
 * offsets, using two threads. The worker thread reads packets into slots and works out how long
 * each must wait; the signal thread delivers a packet when its delay runs out and posts the slot
 * number back, which makes the worker refill that slot. Slots 0 to 15 hold audio and 16 to 31
 * video, so up to sixteen packets per medium are queued ahead. Channels have to be created before
 * Connect, because a medium without an open reader is reported as ended at the start.
 */
#include "vexa/transport/replay_core.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/storage/data_root.h"

namespace vexa::transport {

namespace {

bool IsVideoChannel(const std::string& name) { return name == "video_rtp" || name == "video_rtcp"; }

// Modes other than 3 and 4, 2 among them, fall back to the suffix for received packets.
std::string SuffixFor(int mode) {
  if (mode == 3) return "_out.rtp";
  if (mode == 4) return "_outsent.rtp";
  return "_in.rtp";
}

bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

// For 2024.01.02_03.04 the steps give 32385 with the month, 259082 with the day, 8290627 with the
// hour and 530600132 with the minute. Different stamps can share a key: in month 1, days 1 and 9
// both leave 9 in the low bits. FindReplayPair then keeps whichever it met first.
std::uint32_t ReplaySearchKey(int year, int month, int day, int hour, int minute) {
  const auto y = static_cast<std::uint32_t>(year);
  const auto mo = static_cast<std::uint32_t>(month);
  const auto d = static_cast<std::uint32_t>(day);
  const auto h = static_cast<std::uint32_t>(hour);
  const auto mi = static_cast<std::uint32_t>(minute);
  return mi | ((h | ((d | ((mo | (y << 4)) << 3)) << 5)) << 6);
}

bool FindReplayPair(const std::string& folder, const std::string& suffix, std::string& audio, std::string& video) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  std::uint32_t best = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Only the start of the name has to match, so the audio and the video file of a pair both lead
    // here. The paths are rebuilt from the parsed numbers with zero padding: an entry starting
    // 2024.1.2_3.4 makes the search look for 2024.01.02_03.04.
    if (std::sscanf(n, "%04d.%02d.%02d_%02d.%02d", &year, &month, &day, &hour, &minute) != 5) continue;
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04d.%02d.%02d_%02d.%02d", year, month, day, hour, minute);
    const std::string a = folder + "/" + stamp + "_audio" + suffix;
    const std::string v = folder + "/" + stamp + "_video" + suffix;
    if (!Readable(a) || !Readable(v)) continue;
    const std::uint32_t key = ReplaySearchKey(year, month, day, hour, minute);
    if (!found || key < best) {
      found = true;
      best = key;
      audio = a;
      video = v;
    }
  }
  ::closedir(dir);
  return found;
}

JTransportFromFile::JTransportFromFile(const std::string& name, const TransportParams& params, MsClock clock)
    : mode_(params.rtpDumpMode), clock_(std::move(clock)), name_(name) {
  files_[0] = params.dumpFiles[0];
  files_[1] = params.dumpFiles[1];
  // One configured name is enough to suppress the search. The other medium then keeps an empty
  // name, its open fails and it has no reader.
  if (files_[0].empty() && files_[1].empty()) {
    std::string audio, video;
    if (FindReplayPair(platform::storage::TemporaryFolderPath().string(), SuffixFor(mode_), audio, video)) {
      files_[0] = audio;
      files_[1] = video;
    }
  }
  worker_.SetName("transport work", this);
  signal_.SetName("transport signal", this);
  worker_.Start();
  signal_.Start();
}

JTransportFromFile::~JTransportFromFile() {
  // Both threads are stopped before the readers and streams go, because the worker reads through
  // them. Readers are dropped first since they hold the raw stream pointers.
  worker_.Clear(this);
  signal_.Clear(this);
  worker_.Stop();
  signal_.Stop();
  readers_ = {};
  for (std::FILE*& f : streams_) {
    if (f != nullptr) std::fclose(f);
    f = nullptr;
  }
}

bool JTransportFromFile::CreateChannel(const std::string& name) {
  int medium = -1;
  if (name == "audio_rtp" || name == "audio_rtcp") medium = 0;
  if (IsVideoChannel(name)) medium = 1;
  if (medium < 0) return false;
  bool opened = false;
  // The streams belong to the worker thread once replay runs.
  talk_base::TypedMessageData<std::pair<int, bool*>> data({medium, &opened});
  struct Open : talk_base::MessageHandler {
    JTransportFromFile* self;
    explicit Open(JTransportFromFile* s) : self(s) {}
    void OnMessage(talk_base::Message* msg) override {
      auto& [m, result] = static_cast<talk_base::TypedMessageData<std::pair<int, bool*>>*>(msg->pdata)->data();
      const auto i = static_cast<std::size_t>(m);
      // The rtp and rtcp names of a medium share one stream, so creating the second channel
      // reopens the dump and reading starts again at its beginning.
      if (self->streams_[i] != nullptr) std::fclose(self->streams_[i]);
      self->readers_[i].reset();
      self->streams_[i] = OpenDumpForReading(self->files_[i]);
      if (self->streams_[i] != nullptr) self->readers_[i] = std::make_unique<RtpDumpReader>(self->streams_[i]);
      *result = self->streams_[i] != nullptr;
    }
  } open(this);
  // Send returns only after the handler has run, which is what lets the message point at locals of
  // this call.
  worker_.Send(&open, 0, &data);
  return opened;
}

void JTransportFromFile::DestroyChannel(const std::string& name) {
  talk_base::TypedMessageData<int> data(IsVideoChannel(name) ? 1 : 0);
  worker_.Send(this, kMsgClose, &data);
}

void JTransportFromFile::Connect() { worker_.Post(this, kMsgStart); }

// Runs on the worker thread. The slot is overwritten only after a complete packet was read, so a
// failed read leaves its old content in place.
bool JTransportFromFile::ReadInto(int slot) {
  const std::size_t medium = slot < 16 ? 0 : 1;
  if (!readers_[medium]) return false;
  RtpDumpPacket packet;
  if (!readers_[medium]->ReadPacket(packet)) return false;
  PacketSlot& s = slots_[static_cast<std::size_t>(slot)];
  s.elapsedMs = packet.elapsedMs;
  s.rtcp = packet.rtcp;
  s.data = std::move(packet.data);
  return true;
}

int JTransportFromFile::DelayFor(int slot) const {
  const std::size_t medium = slot < 16 ? 0 : 1;
  // The sum is done in signed 64 bits so that a packet already overdue gives a negative number,
  // not a huge unsigned one. With a start of 1000, 250 ms elapsed, offset 0 and the clock at 1300,
  // the delay is -50 and is clamped to 0.
  const std::int64_t due = std::int64_t{replayStart_} + slots_[static_cast<std::size_t>(slot)].elapsedMs -
                           std::int64_t{offsets_[medium]};
  const std::int64_t delay = due - std::int64_t{clock_()};
  return static_cast<int>(std::clamp<std::int64_t>(delay, 0, 0x7FFFFFFF));
}

void JTransportFromFile::Ended(bool video) { signal_.Post(this, video ? kMsgVideoEnded : kMsgAudioEnded); }

void JTransportFromFile::Start() {
  lastDelays_ = {0, 0};
  std::array<bool, 2> started{};
  for (int medium = 0; medium < 2; ++medium) {
    const int slot = medium * 16;
    if (!ReadInto(slot)) {
      Ended(medium == 1);
      continue;
    }
    // The start time is known only once the first packet has been read, so slot 0 and slot 16 are
    // filled before any delay is computed.
    offsets_[static_cast<std::size_t>(medium)] = readers_[static_cast<std::size_t>(medium)]->FileStartMs();
    started[static_cast<std::size_t>(medium)] = true;
    if (events_ != nullptr) events_->ReplayStarted(medium == 1, offsets_[static_cast<std::size_t>(medium)]);
  }
  std::uint32_t smallest = 0;
  bool any = false;
  for (std::size_t m = 0; m < 2; ++m) {
    if (started[m] && (!any || offsets_[m] < smallest)) smallest = offsets_[m];
    any = any || started[m];
  }
  // Start times become distances from the earliest file that started: 5000 and 5040 turn into 0
  // and 40. DelayFor needs these and replayStart_, so nothing is posted earlier.
  for (std::size_t m = 0; m < 2; ++m) offsets_[m] = started[m] ? offsets_[m] - smallest : 0;
  replayStart_ = clock_();
  // Only a packet that was read is scheduled.
  for (std::size_t m = 0; m < 2; ++m) {
    if (started[m]) signal_.PostDelayed(DelayFor(static_cast<int>(m * 16)), this, static_cast<std::uint32_t>(m * 16));
  }
  if (any && events_ != nullptr) events_->ReplayActive(true);
  for (int i = 1; i < 16; ++i) {
    for (int medium = 0; medium < 2; ++medium) {
      const int slot = i + medium * 16;
      if (!ReadInto(slot)) {
        Ended(medium == 1);
        continue;
      }
      signal_.PostDelayed(DelayFor(slot), this, static_cast<std::uint32_t>(slot));
    }
  }
}

void JTransportFromFile::Deliver(int slot) {
  const PacketSlot& s = slots_[static_cast<std::size_t>(slot)];
  const std::size_t length = std::min(s.data.size(), delivery_.size());
  std::copy_n(s.data.begin(), length, delivery_.begin());
  const bool video = slot >= 16;
  const char* channel = video ? (s.rtcp ? "video_rtcp" : "video_rtp") : (s.rtcp ? "audio_rtcp" : "audio_rtp");
  if (events_ != nullptr) events_->PacketReceived(channel, delivery_.data(), length);
  // Posting comes last because it hands the slot back to the worker, which may overwrite it at
  // once.
  worker_.Post(this, static_cast<std::uint32_t>(slot));
}

void JTransportFromFile::Next(int slot) {
  const std::size_t medium = slot < 16 ? 0 : 1;
  if (!ReadInto(slot)) {
    // The extra 200 ms puts the end behind the packet this method last scheduled for the medium:
    // after a delay of 300 it is posted with 500. Each slot that runs dry posts its own message,
    // so ReplayEnded can arrive repeatedly.
    signal_.PostDelayed(lastDelays_[medium] + 200, this, kMsgSlotEnded + static_cast<std::uint32_t>(slot));
    return;
  }
  const int delay = DelayFor(slot);
  signal_.PostDelayed(delay, this, static_cast<std::uint32_t>(slot));
  lastDelays_[medium] = delay;
}

void JTransportFromFile::SettleForTest() {
  // A delayed post with no delay queues behind everything due by now.
  const auto afterDue = [this](talk_base::Thread& thread) {
    // The answer is counted, not flagged, and the lock is held from reading the count until the
    // wait, so a quick answer is not missed. Calling this from either replay thread would block
    // forever.
    std::unique_lock<std::mutex> g(probeLock_);
    const std::uint64_t answered = probes_;
    thread.PostDelayed(0, this, kMsgProbe);
    probeDone_.wait(g, [&] { return probes_ > answered; });
  };
  for (;;) {
    const std::uint64_t before = handled_.load();
    afterDue(signal_);
    afterDue(worker_);
    // A round in which no ordinary message ran means neither thread gave the other new work that
    // was due. Probes are left out of the count, or the loop would never end.
    if (handled_.load() == before) return;
  }
}

void JTransportFromFile::OnMessage(talk_base::Message* msg) {
  const std::uint32_t id = msg->message_id;
  if (id == kMsgProbe) {
    std::lock_guard<std::mutex> g(probeLock_);
    ++probes_;
    probeDone_.notify_all();
    return;
  }
  ++handled_;
  if (id < kSlots) {
    // The same id means two things: on the signal thread the packet is due, on the worker the slot
    // is free for refilling.
    if (signal_.IsCurrent()) {
      Deliver(static_cast<int>(id));
    } else {
      Next(static_cast<int>(id));
    }
    return;
  }
  if (id >= kMsgSlotEnded && id < kMsgSlotEnded + kSlots) {
    if (events_ != nullptr) events_->ReplayEnded(id >= kMsgSlotEnded + 16);
    return;
  }
  switch (id) {
    case kMsgStart:
      Start();
      break;
    case kMsgAudioEnded:
    case kMsgVideoEnded:
      if (events_ != nullptr) events_->ReplayEnded(id == kMsgVideoEnded);
      break;
    case kMsgClose: {
      const auto m = static_cast<std::size_t>(static_cast<talk_base::TypedMessageData<int>*>(msg->pdata)->data());
      // Once the reader is gone, ReadInto returns false for this medium, so a refill still queued
      // ends the slot without touching the closed stream.
      readers_[m].reset();
      if (streams_[m] != nullptr) std::fclose(streams_[m]);
      streams_[m] = nullptr;
      break;
    }
    default:
      break;
  }
}

}  // namespace vexa::transport
