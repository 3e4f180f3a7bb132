/*
 * Serves the two file chooser methods on a test bus and plays the user's choice from a script.
 * OnChooser handles both: it reads the arguments, records the call, replies with a request path
 * and then emits Response on that path as Script last set. The filters option has a nested type,
 * so a reader of its own is handed to the common options reader. The handler works with the lock
 * held and uses the methods ending in Locked, while test threads go through Script, Calls and
 * WaitForCalls, which take the lock themselves.
 */
#include "tests/servers/portal_test_server.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

namespace velkin_test {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";

// The filters option a(sa(us)) as "name=glob|glob;name=glob".
int ReadFilters(sd_bus_message* m, std::string* out) {
  // For example, "Images" with (0, "*.png") and (0, "*.jpg"), then "All" with (0, "*"), gives
  // "Images=*.png|*.jpg;All=*". An entry whose kind is not 0 gets the prefix "mime:".
  int r = sd_bus_message_enter_container(m, 'a', "(sa(us))");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "sa(us)")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read(m, "s", &name);
    if (r < 0) return r;
    // The separator depends on earlier output, so the caller has to pass an empty string.
    if (!out->empty()) *out += ";";
    *out += std::string(name) + "=";
    r = sd_bus_message_enter_container(m, 'a', "(us)");
    if (r < 0) return r;
    std::uint32_t kind = 0;
    const char* glob = nullptr;
    bool first = true;
    while ((r = sd_bus_message_read(m, "(us)", &kind, &glob)) > 0) {
      if (!first) *out += "|";
      first = false;
      *out += kind == 0 ? std::string(glob) : "mime:" + std::string(glob);
    }
    if (r < 0) return r;
    // Leaves the glob array, then the struct; only then can the loop condition enter the next
    // filter.
    r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The filters option as text; other types are left to the common reader.
int ReadFiltersOption(sd_bus_message* m, const char* contents, std::string* out) {
  // 0 means not handled, with nothing consumed from the message; 1 means read; a negative value is
  // an error.
  if (std::strcmp(contents, "a(sa(us))") != 0) return 0;
  int r = ReadFilters(m, out);
  return r < 0 ? r : 1;
}

int OnChooser(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* server = static_cast<PortalTestServer*>(userdata);
  PortalTestServer::Call call;
  // The member name is what tells OpenFile from SaveFile in the record, as both share this
  // handler.
  call.method = sd_bus_message_get_member(m);
  const char* parent = nullptr;
  const char* title = nullptr;
  int r = sd_bus_message_read(m, "ss", &parent, &title);
  if (r < 0) return r;
  call.parent_window = parent;
  call.title = title;
  r = ReadOptionsText(m, &call.options, &ReadFiltersOption);
  if (r < 0) return r;
  // Sender ":1.42" with handle_token "t1" gives ".../request/1_42/t1". A client can work out this
  // path beforehand and subscribe to Response before it calls.
  std::string sender = sd_bus_message_get_sender(m) + 1;  // without ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  call.request_path = std::string(kPath) + "/request/" + sender + "/" + call.options["handle_token"];
  // Copied because the call is moved away on the next line while the path is still needed for the
  // reply and the signal.
  const std::string path = call.request_path;
  server->RecordLocked(std::move(call));
  // The reply goes out before any Response, so the client learns the request path first.
  r = sd_bus_reply_method_return(m, "o", path.c_str());
  if (r < 0) return r;

  sd_bus* bus = sd_bus_message_get_bus(m);
  const char* request = "org.freedesktop.portal.Request";
  switch (server->AnswerLocked()) {
    case PortalTestServer::Answer::Chosen: {
      // Each step runs only if the ones before succeeded, so a failure falls through to the single
      // unref, which accepts null.
      sd_bus_message* signal = nullptr;
      r = sd_bus_message_new_signal(bus, &signal, path.c_str(), request, "Response");
      if (r >= 0) r = sd_bus_message_append(signal, "u", std::uint32_t{0});
      if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "{sv}");
      if (r >= 0) r = sd_bus_message_open_container(signal, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(signal, "s", "uris");
      if (r >= 0) r = sd_bus_message_open_container(signal, 'v', "as");
      if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "s");
      for (const auto& uri : server->UrisLocked()) {
        if (r >= 0) r = sd_bus_message_append(signal, "s", uri.c_str());
      }
      // Closes the string array, the variant and the dictionary entry; the outer array stays open
      // for one more entry.
      for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(signal);
      // A result the client does not know comes after, as real ones do.
      if (r >= 0) r = sd_bus_message_append(signal, "{sv}", "choices", "s", "x");
      if (r >= 0) r = sd_bus_message_close_container(signal);
      if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
      sd_bus_message_unref(signal);
      break;
    }
    case PortalTestServer::Answer::Cancelled:
      // The last 0 is the number of dictionary entries, so the results are empty.
      r = sd_bus_emit_signal(bus, path.c_str(), request, "Response", "ua{sv}", std::uint32_t{1}, 0);
      break;
    case PortalTestServer::Answer::Failed:
      r = sd_bus_emit_signal(bus, path.c_str(), request, "Response", "ua{sv}", std::uint32_t{2}, 0);
      break;
    case PortalTestServer::Answer::Silent:
      break;
  }
  // Pushes reply and signal out now. Returning 1 tells sd-bus that the message is handled, since
  // the reply was already sent.
  if (r >= 0) r = sd_bus_flush(bus);
  return r < 0 ? r : 1;
}

const sd_bus_vtable kChooserVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenFile", "ssa{sv}", "o", &OnChooser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SaveFile", "ssa{sv}", "o", &OnChooser, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

PortalTestServer::PortalTestServer(const std::string& bus_address)
    : TestBusService(bus_address, kName, kPath, kInterface, kChooserVtable, this) {
  // Comes after member initialisation, so a pick before any Script call finds Cancelled.
  StartServing();
}

PortalTestServer::~PortalTestServer() { StopServing(); }

void PortalTestServer::Script(Answer answer, std::vector<std::string> uris) {
  // Both values change under one lock, so a pick never combines a new answer with old URIs.
  std::lock_guard<std::mutex> g(lock_);
  answer_ = answer;
  uris_ = std::move(uris);
}

std::vector<PortalTestServer::Call> PortalTestServer::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

bool PortalTestServer::WaitForCalls(std::size_t count, int timeout_ms) const {
  // Counts all picks since construction, as calls_ is never cleared.
  return WaitLocked([&] { return calls_.size() >= count; }, timeout_ms);
}

}  // namespace velkin_test
