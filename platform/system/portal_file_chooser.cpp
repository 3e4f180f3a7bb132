/*
 * Shows the desktop portal's file dialog over the session bus and turns the answer into a local
 * path. The pickers' requests are first converted to one common form, which Pick sends as a method
 * call on a connection of its own. The call's reply just names a request object; the user's choice
 * comes later as a Response signal, so Pick blocks in a loop until a callback marks its
 * PendingPick done. The chosen file URI is decoded last. Refusals, cancelling and bus failures all
 * end as an empty optional.
 */
#include "platform/system/portal_file_chooser.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/system/bus_connection.h"

namespace platform::system {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Shared by all picks in the process, so two picks running at once get different request tokens.
std::atomic<std::uint64_t> g_next_token{1};

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotDeleter {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// What one pick waits for.
struct PendingPick {
  // Signals carry the sender's unique name, such as ":1.42", not the well-known one, so this is
  // what the callbacks compare.
  std::string portal_owner;  // the portal's unique name, from the call's reply
  std::string handle;        // the request object the call answered
  std::string expected;      // the request object's path as the portal builds it
  bool done = false;
  // Starts as a failure: anything but 0 makes Pick return nothing.
  std::uint32_t response = 2;
  std::vector<std::string> uris;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Adds one {sv} entry to the open options array. The type must be a single basic type, since
// type[0] is what gets appended: for "s" value is the text itself, for "b" a pointer to an int.
// After a failure the remaining steps are skipped and the first error is returned.
int AppendOption(sd_bus_message* m, const char* key, const char* type, const void* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
  if (r >= 0) r = sd_bus_message_append_basic(m, type[0], value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Nests an array of (name, patterns) structs in the variant of one options entry. A filter for two
// patterns becomes ("*.png, *.jpg", [(0, "*.png"), (0, "*.jpg")]). Containers close in reverse
// order of opening, hence the run of closes at the end.
int AppendFilters(sd_bus_message* m, const std::vector<PortalChooserRequest::Filter>& filters) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
  for (const auto& filter : filters) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r >= 0) r = sd_bus_message_append(m, "s", filter.name.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
    // Kind 0: a glob pattern.
    for (const auto& glob : filter.globs) {
      if (r >= 0) r = sd_bus_message_append(m, "(us)", std::uint32_t{0}, glob.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// Reads Response's (u a{sv}), keeping "uris".
int ReadResponse(sd_bus_message* m, PendingPick* pick) {
  std::uint32_t response = 0;
  int r = sd_bus_message_read(m, "u", &response);
  if (r < 0) return r;
  r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  // Collected locally and moved into pick at the end, so a message that fails halfway leaves pick
  // untouched.
  std::vector<std::string> uris;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    r = sd_bus_message_read(m, "s", &key);
    if (r < 0) return r;
    // The type is verified before entering, so a "uris" value of another type is skipped like an
    // unknown key.
    if (std::strcmp(key, "uris") == 0 && sd_bus_message_verify_type(m, 'v', "as") > 0) {
      r = sd_bus_message_enter_container(m, 'v', "as");
      char** list = nullptr;
      if (r >= 0) r = sd_bus_message_read_strv(m, &list);
      if (r < 0) return r;
      // sd_bus_message_read_strv allocates the array and its strings; the caller frees both.
      for (char** p = list; p && *p; ++p) {
        uris.emplace_back(*p);
        free(*p);
      }
      free(list);
      r = sd_bus_message_exit_container(m);
    } else {
      r = sd_bus_message_skip(m, "v");
    }
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  pick->response = response;
  pick->uris = std::move(uris);
  return 0;
}

// The match covers Response signals from any sender and path, so those not meant for this pick are
// ignored here. A malformed answer still sets done, or Pick would go on waiting.
int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pick = static_cast<PendingPick*>(userdata);
  if (pick->done || pick->handle.empty()) return 0;
  // Only the portal itself answers for its request object.
  const char* sender = sd_bus_message_get_sender(m);
  const char* path = sd_bus_message_get_path(m);
  if (!sender || pick->portal_owner != sender || !path) return 0;
  // Either path is accepted: the one the portal answered, or the one built from our bus name and
  // token.
  if (pick->handle != path && pick->expected != path) return 0;
  if (ReadResponse(m, pick) < 0) pick->response = 2;
  pick->done = true;
  return 0;
}

// Ends the wait if the portal drops off the bus. The match has no name filter, so changes of other
// names arrive here too and are discarded.
int OnOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pick = static_cast<PendingPick*>(userdata);
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (std::strcmp(name, kPortalName) != 0 || pick->done || pick->portal_owner.empty()) return 0;
  if (pick->portal_owner == old_owner && pick->portal_owner != new_owner) {
    // The portal left with its dialog open: nobody will answer.
    pick->response = 2;
    pick->done = true;
  }
  return 0;
}

// "*" stays as it is; ".png" and "png" both become "*.png".
std::string GlobOf(const String& file_type) {
  std::string type = file_type.ToUtf8();
  if (type == "*") return "*";
  if (!type.empty() && type[0] == '.') return "*" + type;
  return "*." + type;
}

}  // namespace

std::optional<std::filesystem::path> PathOfFileUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = uri[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  // Checked before decoding, so an encoded "%3F" can still put a question mark in the file name.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      // Both hex digits must be present; "%20" gives 2 * 16 + 0 = 32, a space.
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = HexValue(rest[i + 1]);
      const int lo = HexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      path.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  // "%00" decodes to a null byte, which would cut the path short in C calls.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path result(path);
  if (!result.is_absolute()) return std::nullopt;
  // Folds "." and ".." by text alone, after decoding; links are not resolved.
  return result.lexically_normal();
}

PortalChooserRequest PortalFileChooser::FolderRequest(const storage::FolderPickRequest&) {
  PortalChooserRequest request;
  request.kind = PortalChooserRequest::Kind::OpenFolder;
  request.title = "Choose a folder";
  return request;
}

// Puts all types in one filter named after its patterns: ".png" and "jpg" show as "*.png, *.jpg".
PortalChooserRequest PortalFileChooser::OpenRequest(const std::vector<String>& file_type_filter) {
  PortalChooserRequest request;
  request.kind = PortalChooserRequest::Kind::OpenFile;
  request.title = "Open a file";
  PortalChooserRequest::Filter filter;
  for (const auto& type : file_type_filter) {
    const std::string glob = GlobOf(type);
    // Returning here drops the patterns gathered so far, since filter has not been added yet.
    if (glob == "*") return request;  // every file: no filter
    if (!filter.name.empty()) filter.name += ", ";
    filter.name += glob;
    filter.globs.push_back(glob);
  }
  if (!filter.globs.empty()) request.filters.push_back(std::move(filter));
  return request;
}

// Makes one filter per choice, labelled with the choice's key, where OpenRequest merges its types
// into one.
PortalChooserRequest PortalFileChooser::SaveRequest(const storage::FileSavePickRequest& pick) {
  PortalChooserRequest request;
  request.kind = PortalChooserRequest::Kind::SaveFile;
  request.title = "Save a file";
  for (const auto& [key, types] : pick.file_type_choices) {
    PortalChooserRequest::Filter filter;
    filter.name = key.ToUtf8();
    for (const auto& type : types) filter.globs.push_back(GlobOf(type));
    request.filters.push_back(std::move(filter));
  }
  request.current_name = pick.suggested_file_name.ToUtf8();
  // A name without an extension takes the first choice's first type.
  if (!request.current_name.empty() && !std::filesystem::path(request.current_name).has_extension() &&
      !pick.file_type_choices.empty() && !pick.file_type_choices.front().second.empty()) {
    // "report" with ".txt" or "txt" becomes "report.txt"; "report.v2" already counts as having an
    // extension. A wildcard type offers nothing to append.
    std::string type = pick.file_type_choices.front().second.front().ToUtf8();
    if (!type.empty() && type != "*" && type != ".*") {
      request.current_name += type[0] == '.' ? type : "." + type;
    }
  }
  return request;
}

std::optional<std::filesystem::path> PortalFileChooser::PickFolder(const storage::FolderPickRequest& request) {
  return Pick(FolderRequest(request));
}

std::optional<std::filesystem::path> PortalFileChooser::PickSaveFile(const storage::FileSavePickRequest& request) {
  return Pick(SaveRequest(request));
}

std::optional<std::filesystem::path> PortalFileChooser::PickOpenFile(const std::vector<String>& file_type_filter) {
  return Pick(OpenRequest(file_type_filter));
}

// Blocks the calling thread until the dialog is answered. Declaration order matters: the slots are
// destroyed before pick, which their callbacks point to, and the bus goes last.
std::optional<std::filesystem::path> PortalFileChooser::Pick(const PortalChooserRequest& request) const {
  sd_bus* raw = nullptr;
  if (OpenBusConnection(options_.bus_address, BusKind::Session, &raw) < 0) return std::nullopt;
  BusPtr bus(raw);

  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus.get(), &unique) < 0 || !unique) return std::nullopt;
  // The request path holds our unique name without the colon and with dots replaced: ":1.42" and
  // token "velkin7" give "/org/freedesktop/portal/desktop/request/1_42/velkin7".
  std::string sender = unique[0] == ':' ? unique + 1 : unique;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string token = "velkin" + std::to_string(g_next_token.fetch_add(1));

  PendingPick pick;
  // Appended piece by piece: GCC 12 misreads a chain of temporaries here.
  pick.expected.reserve(std::char_traits<char>::length(kPortalPath) + sender.size() + token.size() + 10);
  pick.expected.append(kPortalPath).append("/request/").append(sender).append("/").append(token);
  // Listen before asking, so an answer that comes at once is not missed.
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus.get(), &slot, nullptr, nullptr, kRequestInterface, "Response", &OnResponse, &pick) < 0) {
    return std::nullopt;
  }
  SlotPtr response_slot(slot);
  slot = nullptr;
  if (sd_bus_match_signal(bus.get(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameOwnerChanged", &OnOwnerChanged, &pick) < 0) {
    return std::nullopt;
  }
  SlotPtr owner_slot(slot);

  const bool save = request.kind == PortalChooserRequest::Kind::SaveFile;
  sd_bus_message* rawm = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &rawm, kPortalName, kPortalPath, kChooserInterface,
                                     save ? "SaveFile" : "OpenFile") < 0) {
    return std::nullopt;
  }
  MessagePtr call(rawm);
  int r = sd_bus_message_append(call.get(), "ss", "", request.title.c_str());
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "{sv}");
  if (r >= 0) r = AppendOption(call.get(), "handle_token", "s", token.c_str());
  const int modal = 1;
  if (r >= 0) r = AppendOption(call.get(), "modal", "b", &modal);
  // Folders go through OpenFile as well, told apart by the directory option; SaveFile gets the
  // suggested name instead.
  if (!save) {
    const int directory = request.kind == PortalChooserRequest::Kind::OpenFolder ? 1 : 0;
    const int multiple = 0;
    if (r >= 0) r = AppendOption(call.get(), "directory", "b", &directory);
    if (r >= 0) r = AppendOption(call.get(), "multiple", "b", &multiple);
  } else if (!request.current_name.empty()) {
    if (r >= 0) r = AppendOption(call.get(), "current_name", "s", request.current_name.c_str());
  }
  if (!request.filters.empty() && r >= 0) r = AppendFilters(call.get(), request.filters);
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  if (r < 0) return std::nullopt;

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* rawreply = nullptr;
  const auto timeout_us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(options_.call_timeout).count());
  // The timeout covers the wait for the request handle, not the time the user takes. Signals
  // arriving meanwhile are queued and reach the callbacks in the loop below, once handle and
  // portal_owner are set.
  r = sd_bus_call(bus.get(), call.get(), timeout_us, &error, &rawreply);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;  // no portal, or it refused
  MessagePtr reply(rawreply);
  const char* handle = nullptr;
  const char* owner = sd_bus_message_get_sender(reply.get());
  if (sd_bus_message_read(reply.get(), "o", &handle) < 0 || !handle || !owner) return std::nullopt;
  pick.handle = handle;
  pick.portal_owner = owner;

  while (!pick.done) {
    if (!ProcessBusConnection(bus.get())) return std::nullopt;
    // A callback may just have set done; waiting now could block for good, as no further message
    // need come.
    if (pick.done) break;
    if (sd_bus_wait(bus.get(), UINT64_MAX) < 0) return std::nullopt;
  }
  if (pick.response != 0 || pick.uris.empty()) return std::nullopt;
  // The request asked for a single selection, so the first URI is the answer.
  return PathOfFileUri(pick.uris.front());
}

// The three pickers share one chooser; Pick is const and keeps its progress in locals, so picks do
// not mix their state.
void InstallPortalFileChooser(PortalFileChooser::Options options) {
  auto chooser = std::make_shared<PortalFileChooser>(std::move(options));
  storage::FolderPicker::SetBackend(chooser);
  storage::FileSavePicker::SetBackend(chooser);
  storage::pickers::FileOpenPicker::SetBackend(chooser);
}

}  // namespace platform::system
