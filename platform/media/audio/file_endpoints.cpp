/*
 * Reads a JSON list of audio endpoints and serves them as devices backed by WAV files.
 * ParseAudioEndpoints checks the text and builds the render and capture lists with their default
 * ids, and the first violation throws through Refuse, so no partial list gets out. The registry
 * reads the list file anew for each List and DefaultId call, so edits take effect without a
 * restart. MakeAudioClient joins an endpoint to a new stream from the pacer.
 */
#include "platform/media/audio/file_endpoints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/core/exception.h"

namespace platform::media::audio {

namespace {

using nlohmann::json;

constexpr std::size_t kMaxListBytes = 1 << 20;
constexpr std::size_t kMaxEndpoints = 64;
constexpr std::size_t kMaxFormats = 16;
constexpr std::size_t kMaxText = 1024;

// Does not return, so the checks below need no branch for the failed case.
[[noreturn]] void Refuse(const std::string& why) {
  throw InvalidArgumentException(std::string(kAudioEndpointsFileName) + ": " + why);
}

// An optional key that is absent gives an empty string; a required one must be present and not
// empty.
std::string Text(const json& entry, const char* key, bool required) {
  auto it = entry.find(key);
  if (it == entry.end()) {
    if (required) Refuse(std::string("an endpoint lacks \"") + key + "\"");
    return {};
  }
  if (!it->is_string()) Refuse(std::string("\"") + key + "\" is not a string");
  const std::string& s = it->get_ref<const std::string&>();
  if (s.size() > kMaxText) Refuse(std::string("\"") + key + "\" is too long");
  if (required && s.empty()) Refuse(std::string("\"") + key + "\" is empty");
  // JSON can carry a zero byte in a string, but a path passed on as a C string would end there and
  // name another file.
  if (s.find('\0') != std::string::npos) Refuse(std::string("\"") + key + "\" holds a zero byte");
  return s;
}

bool Flag(const json& entry, const char* key, bool fallback) {
  auto it = entry.find(key);
  if (it == entry.end()) return fallback;
  if (!it->is_boolean()) Refuse(std::string("\"") + key + "\" is not true or false");
  return it->get<bool>();
}

std::uint32_t Number(const json& format, const char* key, std::uint32_t lo, std::uint32_t hi) {
  auto it = format.find(key);
  // The unsigned test turns away negative numbers and fractions as well as other types.
  if (it == format.end() || !it->is_number_unsigned()) Refuse(std::string("a format lacks a number \"") + key + "\"");
  // Read in 64 bits before the range check, so 4,294,967,297 is refused instead of wrapping to 1.
  const auto v = it->get<std::uint64_t>();
  if (v < lo || v > hi) Refuse(std::string("a format's \"") + key + "\" is out of range");
  return static_cast<std::uint32_t>(v);
}

// Fills one kind's list and its two defaults, index 0 for general use and 1 for communications. A
// missing key means no endpoints of that kind.
void ReadKind(const json& root, const char* key, DeviceClass kind, const std::filesystem::path& folder,
              DeviceList& list, std::string defaults[2]) {
  auto it = root.find(key);
  if (it == root.end()) return;
  if (!it->is_array()) Refuse(std::string("\"") + key + "\" is not a list");
  if (it->size() > kMaxEndpoints) Refuse(std::string("\"") + key + "\" lists too many endpoints");
  for (const json& entry : *it) {
    if (!entry.is_object()) Refuse("an endpoint is not an object");
    DeviceInformation d;
    d.kind = kind;
    d.id = Text(entry, "id", true);
    d.name = Text(entry, "name", true);
    const std::filesystem::path file(Text(entry, "file", true));
    // A relative path counts from the folder of the list: "../a.wav" in /x/y becomes /x/a.wav.
    // This works on the text alone, so the file need not exist.
    d.file = (file.is_absolute() ? file : folder / file).lexically_normal().string();
    d.isEnabled = Flag(entry, "enabled", true);
    auto formats = entry.find("formats");
    if (formats == entry.end()) {
      // Without a format list the endpoint offers 16 kHz mono 16-bit.
      d.formats.push_back(MakePcmFormat(16000, 1, 16));
    } else {
      if (!formats->is_array() || formats->empty() || formats->size() > kMaxFormats) {
        Refuse("\"formats\" is not a list of 1 to 16 formats");
      }
      for (const json& f : *formats) {
        if (!f.is_object()) Refuse("a format is not an object");
        const auto rate = Number(f, "rate", 8000, 192000);
        const auto channels = Number(f, "channels", 1, 8);
        const auto bits = Number(f, "bits", 8, 32);
        // Within the range above this leaves 8, 16, 24 and 32.
        if (bits % 8 != 0) Refuse("a format's \"bits\" is not a whole number of bytes");
        d.formats.push_back(MakePcmFormat(rate, static_cast<std::uint16_t>(channels), static_cast<std::uint16_t>(bits)));
      }
    }
    for (const DeviceInformation& other : list) {
      if (other.id == d.id) Refuse("two endpoints share the id \"" + d.id + "\"");
    }
    // The first endpoint flagged wins; later flags of the same kind are ignored.
    if (Flag(entry, "default", false) && defaults[0].empty()) defaults[0] = d.id;
    if (Flag(entry, "communications", false) && defaults[1].empty()) defaults[1] = d.id;
    list.push_back(std::move(d));
  }
  // A role nobody claimed goes to the first enabled endpoint. If there is none, the default stays
  // empty.
  for (int role = 0; role < 2; ++role) {
    if (!defaults[role].empty()) continue;
    for (const DeviceInformation& d : list) {
      if (d.isEnabled) {
        defaults[role] = d.id;
        break;
      }
    }
  }
}

}  // namespace

FileEndpoints ParseAudioEndpoints(std::string_view text, const std::filesystem::path& folder) {
  if (text.size() > kMaxListBytes) Refuse("the list is larger than 1 MiB");
  // With exceptions turned off, a syntax error gives a discarded value, which is then refused in
  // the same way as other errors.
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) Refuse("the list is not JSON");
  if (!root.is_object()) Refuse("the list is not an object");
  FileEndpoints out;
  ReadKind(root, "render", DeviceClass::AudioRender, folder, out.render, out.defaultRender);
  ReadKind(root, "capture", DeviceClass::AudioCapture, folder, out.capture, out.defaultCapture);
  // ReadKind compares ids within one kind only. They must differ across kinds too, because the
  // pacer keeps scripts and latest streams by id alone.
  for (const DeviceInformation& r : out.render) {
    for (const DeviceInformation& c : out.capture) {
      if (r.id == c.id) Refuse("two endpoints share the id \"" + r.id + "\"");
    }
  }
  return out;
}

// Without a pacer the registry runs on real time with one of its own.
FileEndpointRegistry::FileEndpointRegistry(std::filesystem::path listFile, std::shared_ptr<AudioPacer> pacer)
    : listFile_(std::move(listFile)), pacer_(pacer ? std::move(pacer) : std::make_shared<TimerPacer>()) {}

HRESULT FileEndpointRegistry::MakeAudioClient(const DeviceInformation& endpoint, const com::PROPVARIANT*,
                                              com::ComPtr<com::Unknown>* client) {
  *client = MakeFileAudioClient(pacer_->MakeStream(endpoint));
  return com::S_OK;
}

// Runs here because listFile_ and pacer_ still exist at this point; they are destroyed after this
// body.
FileEndpointRegistry::~FileEndpointRegistry() { StopCompletions(); }

FileEndpoints FileEndpointRegistry::Load() {
  // Fails if the last part of the path is a symbolic link.
  const int fd = ::open(listFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) Refuse("the list cannot be opened");
  std::string text;
  struct stat st {};
  // Asks the open descriptor, not the path, so the check covers the very file that is read.
  // Folders, pipes and devices are refused.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= kMaxListBytes;
  if (ok) {
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      // Checked again while reading, as the file may grow after fstat.
      if (text.size() > kMaxListBytes) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  // Refused only after the descriptor is closed, since the throw would otherwise leak it.
  if (!ok) Refuse("the list is not a readable file of at most 1 MiB");
  return ParseAudioEndpoints(text, listFile_.parent_path());
}

// Both kinds are parsed on each call, so a mistake in the capture list also makes a render query
// throw.
DeviceList FileEndpointRegistry::List(DeviceClass kind) {
  FileEndpoints all = Load();
  return kind == DeviceClass::AudioRender ? std::move(all.render) : std::move(all.capture);
}

std::string FileEndpointRegistry::DefaultId(DeviceClass kind, AudioDeviceRole role) {
  FileEndpoints all = Load();
  // Roles other than Communications share the general default.
  const int r = role == AudioDeviceRole::Communications ? 1 : 0;
  return kind == DeviceClass::AudioRender ? all.defaultRender[r] : all.defaultCapture[r];
}

}  // namespace platform::media::audio
