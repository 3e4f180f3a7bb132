#include "platform/net/web_request.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/core/exception.h"
#include "platform/core/module.h"
#include "platform/net/redirect_policy.h"
#include "platform/net/stream_socket.h"
#include "platform/net/tls_trust.h"

namespace platform::net {

namespace {

// libcurl, with the twenty libraries it brings (Kerberos, LDAP, GnuTLS, SSH,
// ...), is loaded with the first address split or request made rather than at
// the program's start; nullptr when it cannot be loaded (requests then fail).
struct CurlFunctions {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_reset) easy_reset;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
  decltype(&::curl_multi_info_read) multi_info_read;
};

const CurlFunctions* Curl() {
  static const CurlFunctions* functions = []() -> const CurlFunctions* {
    platform::modules::SystemLibrary lib("libcurl.so.4");
    if (!lib.Opened()) return nullptr;
    static CurlFunctions f;
    lib.Bind(f.global_init, "curl_global_init");
    lib.Bind(f.easy_init, "curl_easy_init");
    lib.Bind(f.easy_setopt, "curl_easy_setopt");
    lib.Bind(f.easy_getinfo, "curl_easy_getinfo");
    lib.Bind(f.easy_cleanup, "curl_easy_cleanup");
    lib.Bind(f.easy_reset, "curl_easy_reset");
    lib.Bind(f.slist_append, "curl_slist_append");
    lib.Bind(f.slist_free_all, "curl_slist_free_all");
    lib.Bind(f.url, "curl_url");
    lib.Bind(f.url_set, "curl_url_set");
    lib.Bind(f.url_get, "curl_url_get");
    lib.Bind(f.url_cleanup, "curl_url_cleanup");
    lib.Bind(f.free, "curl_free");
    lib.Bind(f.multi_init, "curl_multi_init");
    lib.Bind(f.multi_cleanup, "curl_multi_cleanup");
    lib.Bind(f.multi_add_handle, "curl_multi_add_handle");
    lib.Bind(f.multi_remove_handle, "curl_multi_remove_handle");
    lib.Bind(f.multi_perform, "curl_multi_perform");
    lib.Bind(f.multi_poll, "curl_multi_poll");
    lib.Bind(f.multi_wakeup, "curl_multi_wakeup");
    lib.Bind(f.multi_info_read, "curl_multi_info_read");
    if (!lib.Bound() || f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &f;
  }();
  return functions;
}

HRESULT HResultFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return S_OK;
    case CURLE_ABORTED_BY_CALLBACK:
      return E_ABORT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kWebErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kWebErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kWebErrorTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return kWebErrorSecureFailure;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kWebErrorRedirectFailed;
    case CURLE_FILESIZE_EXCEEDED:
      return kWebErrorBodyTooLarge;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kWebErrorConnectionReset;
    case CURLE_OUT_OF_MEMORY:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Scheme, host (lower case) and path of an absolute URL.
struct UrlParts {
  bool secure = false;
  std::string host;
  std::string path = "/";
};

bool SplitUrl(const std::string& url, UrlParts* parts) {
  const CurlFunctions* api = Curl();
  if (!api) return false;
  CURLU* u = api->url();
  bool ok = api->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  char* host = nullptr;
  char* path = nullptr;
  if (ok) ok = api->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  if (ok) ok = api->url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok && api->url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK && path) parts->path = path;
  if (ok) {
    parts->secure = EqualsNoCase(scheme, "https");
    ok = parts->secure || EqualsNoCase(scheme, "http");
    parts->host = host;
    for (char& c : parts->host)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  api->free(scheme);
  api->free(host);
  api->free(path);
  api->url_cleanup(u);
  return ok;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// The threads the transfers run on. A thread that has finished its transfer
// waits a while for the next one (a file transfer's pieces come one after
// another), so a request seldom pays for starting a thread; one idle for
// kIdleMs ends. When the process ends, the transfers still running (a
// caller that stopped waiting leaves its transfer to finish by itself) are
// aborted, the idle threads told to end, and every thread is joined, so none
// is cut off inside curl or the TLS library (or while its thread-local TLS
// state is freed) while exit tears the libraries down. Threads that have
// ended are joined when the next transfer starts. Transfers that run on
// their caller's thread (WebRequest::Send) are aborted and waited for too.
class TransferThreads {
 public:
  // Never destroyed (a transfer stuck past the exit's bound may still use
  // it); the exit guard aborts and joins the others.
  static TransferThreads& Get() {
    static TransferThreads* threads = new TransferThreads;
    static ExitGuard guard{threads};
    return *threads;
  }
  // Runs `work` on a thread of its own (one kept from an earlier transfer
  // when one is idle); `owner` keeps `abort` alive until the work is done.
  void Start(std::shared_ptr<void> owner, std::atomic<bool>* abort, std::function<void()> work) {
    std::list<Worker> ended;
    {
      std::lock_guard<std::mutex> g(lock_);
      for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended) ended.splice(ended.end(), workers_, it);
        it = next;
      }
      Worker* idle = nullptr;
      for (Worker& w : workers_)
        if (!w.busy && !w.ended && !w.quit) {
          idle = &w;
          break;
        }
      if (idle) {
        Assign(*idle, std::move(owner), abort, std::move(work));
        idle->wake.notify_one();
      } else {
        workers_.emplace_back();
        auto worker = std::prev(workers_.end());
        Assign(*worker, std::move(owner), abort, std::move(work));
        try {
          worker->thread = std::thread([this, worker] { Run(*worker); });
        } catch (...) {
          workers_.erase(worker);
          throw;
        }
      }
    }
    for (Worker& w : ended) w.thread.join();
  }
  // A transfer run on its caller's thread (WebRequest::Send) is counted
  // here, so that the exit aborts it and waits for it as for the transfer
  // threads. False once the process is ending: the transfer does not start.
  bool EnterCaller(std::atomic<bool>* abort) {
    std::lock_guard<std::mutex> g(lock_);
    if (exiting_) return false;
    callers_.push_back(abort);
    return true;
  }
  void LeaveCaller(std::atomic<bool>* abort) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(callers_.begin(), callers_.end(), abort);
    if (it != callers_.end()) callers_.erase(it);
    done_.notify_all();
  }

 private:
  static constexpr int kIdleMs = 5000;
  struct ExitGuard {
    TransferThreads* threads;
    ~ExitGuard() { threads->AbortAndJoin(); }
  };
  struct Worker {
    std::thread thread;
    std::function<void()> work;
    std::shared_ptr<void> owner;
    std::atomic<bool>* abort = nullptr;
    std::condition_variable wake;  // a transfer assigned, or asked to end
    bool busy = false;   // holds a transfer (assigned or running)
    bool quit = false;   // asked to end once idle
    bool ended = false;  // the thread has left its loop
  };
  static void Assign(Worker& w, std::shared_ptr<void> owner, std::atomic<bool>* abort, std::function<void()> work) {
    w.owner = std::move(owner);
    w.abort = abort;
    w.work = std::move(work);
    w.busy = true;
  }
  void Run(Worker& self) {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      if (!self.busy) {
        const bool woken =
            self.wake.wait_for(g, std::chrono::milliseconds(kIdleMs), [&] { return self.busy || self.quit; });
        if (!woken || !self.busy) break;
      }
      std::function<void()> run = std::move(self.work);
      g.unlock();
      // Everything the transfer owns is gone before it is marked done.
      run();
      run = nullptr;
      g.lock();
      std::shared_ptr<void> owner = std::move(self.owner);
      self.abort = nullptr;
      self.busy = false;
      done_.notify_all();
      g.unlock();
      owner.reset();
      g.lock();
    }
    self.ended = true;
    done_.notify_all();
  }
  void AbortAndJoin() {
    std::list<Worker> ended;
    {
      std::unique_lock<std::mutex> g(lock_);
      exiting_ = true;
      for (Worker& w : workers_) {
        w.quit = true;
        if (w.busy && w.abort) *w.abort = true;
        w.wake.notify_one();
      }
      for (std::atomic<bool>* abort : callers_) *abort = true;
      // curl asks the progress callback at least once a second, so an
      // aborted transfer ends within about that; the bound keeps a stuck
      // one from holding the exit (it is left to run).
      done_.wait_for(g, std::chrono::seconds(10), [this] {
        for (const Worker& w : workers_)
          if (!w.ended) return false;
        return callers_.empty();
      });
      for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->ended) ended.splice(ended.end(), workers_, it);
        it = next;
      }
    }
    for (Worker& w : ended) w.thread.join();
  }
  TransferThreads() = default;
  std::mutex lock_;
  std::condition_variable done_;
  std::list<Worker> workers_;
  std::vector<std::atomic<bool>*> callers_;  // the running transfers of WebRequest::Send
  bool exiting_ = false;
};

// A transfer handle and the multi handle it runs in. The multi holds the
// handle's open connections between requests, and lets another thread wake
// a transfer that waits for its socket (Abort).
struct Transfer {
  CURL* curl = nullptr;
  CURLM* multi = nullptr;
};

void FreeTransfer(const CurlFunctions* api, Transfer t) {
  if (t.curl) api->easy_cleanup(t.curl);
  if (t.multi) api->multi_cleanup(t.multi);
}

// Transfer handles kept between requests, so that the next request to the
// same server reuses its open connection (and TLS session) instead of a new
// handshake. A handle is reused only under the same resolve overrides and
// the same trust store it was used with; before it is kept its cookies are
// dropped and its options reset, so nothing of one request reaches the next
// but the connections themselves.
class HandlePool {
 public:
  static HandlePool& Get() {
    static HandlePool* pool = new HandlePool;  // never destroyed (see TransferThreads)
    return *pool;
  }
  // Both handles set, or neither (out of memory).
  Transfer Take(const CurlFunctions* api, const std::vector<std::string>& overrides, std::uint64_t trust) {
    std::vector<Transfer> stale;
    Transfer found;
    {
      std::lock_guard<std::mutex> g(lock_);
      // The most recently used first: it holds the warmest connection.
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->overrides == overrides && it->trust == trust) {
          found = it->transfer;
          idle_.erase(std::next(it).base());
          break;
        }
      }
      // Handles made under an older trust store are never used again.
      for (auto it = idle_.begin(); it != idle_.end();) {
        if (it->trust != trust) {
          stale.push_back(it->transfer);
          it = idle_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Transfer& t : stale) FreeTransfer(api, t);
    if (found.curl) return found;
    found.curl = api->easy_init();
    found.multi = api->multi_init();
    if (!found.curl || !found.multi) {
      FreeTransfer(api, found);
      return Transfer{};
    }
    return found;
  }
  // `reusable`: the transfer ended cleanly (an answer, any status).
  void Give(const CurlFunctions* api, Transfer t, std::vector<std::string> overrides, std::uint64_t trust,
            bool reusable) {
    if (reusable) {
      api->easy_setopt(t.curl, CURLOPT_COOKIELIST, "ALL");
      // The reset does not free the list of cookie files to read; an empty
      // one is added by every request.
      api->easy_setopt(t.curl, CURLOPT_COOKIEFILE, nullptr);
      api->easy_reset(t.curl);
      std::lock_guard<std::mutex> g(lock_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(Idle{t, std::move(overrides), trust});
        return;
      }
    }
    FreeTransfer(api, t);
  }

 private:
  static constexpr std::size_t kMaxIdle = 4;
  struct Idle {
    Transfer transfer;
    std::vector<std::string> overrides;
    std::uint64_t trust;
  };
  std::mutex lock_;
  std::vector<Idle> idle_;
};

std::mutex g_overridesLock;
std::vector<std::string> g_resolveOverrides;

std::vector<std::string> ResolveOverrides() {
  std::lock_guard<std::mutex> g(g_overridesLock);
  return g_resolveOverrides;
}

bool IsFollowedStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsCredentialHeader(std::string_view name) {
  return EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Proxy-Authorization") ||
         EqualsNoCase(name, "Cookie");
}

// What a redirect hop may connect to: checked on every socket the transfer
// opens, so a name is judged by the addresses it resolves to.
struct AddressGuard {
  bool check = false;
  AddressScope origin = AddressScope::Public;
  bool refused = false;
};

curl_socket_t OpenCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* guard = static_cast<AddressGuard*>(user);
  if (guard->check && !RedirectMayReach(guard->origin, ScopeOfSocketAddress(&address->addr))) {
    guard->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

void WebRequest::SetResolveOverrides(std::vector<std::string> entries) {
  std::lock_guard<std::mutex> g(g_overridesLock);
  g_resolveOverrides = std::move(entries);
}

struct WebRequest::State {
  std::mutex lock;
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  bool sent = false;
  std::atomic<bool> abort{false};
  std::uint64_t maxBody = 0;  // 0: unbounded
  Ref<AsyncOperation<Ref<WebResponse>>> op;
  std::vector<std::string> cookieLines;  // Netscape cookie-file lines, after the answer
  // Send (on the calling thread): asked while the transfer waits; true ends
  // it as Abort does. The bound of the whole request (-1: none).
  std::function<bool()> stop;
  std::int32_t timeoutMs = -1;
  CURLM* multi = nullptr;  // of the running transfer, so Abort can wake it
};


WebRequest::WebRequest() : state_(std::make_shared<State>()) { Curl(); }

WebRequest::~WebRequest() = default;

void WebRequest::Open(const String& method, const String& url) {
  UrlParts parts;
  std::string u = url.ToUtf8();
  if (method.IsEmpty() || !SplitUrl(u, &parts)) throw Exception(E_INVALIDARG);
  std::lock_guard<std::mutex> g(state_->lock);
  state_->method = method.ToUtf8();
  state_->url = u;
}

void WebRequest::SetMaxBodyBytes(std::uint64_t bytes) {
  std::lock_guard<std::mutex> g(state_->lock);
  state_->maxBody = bytes;
}

void WebRequest::SetRequestHeader(const String& name, const String& value) {
  std::string n = name.ToUtf8();
  std::string v = value.ToUtf8();
  // Header injection: no line breaks in names or values.
  if (n.empty() || n.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
    throw Exception(E_INVALIDARG);
  if (EqualsNoCase(n, "Host") || EqualsNoCase(n, "Content-Length") || EqualsNoCase(n, "Connection")) return;
  std::lock_guard<std::mutex> g(state_->lock);
  for (auto& h : state_->headers)
    if (EqualsNoCase(h.first, n)) {
      h.second = v;
      return;
    }
  state_->headers.emplace_back(n, v);
}

namespace {

// How long a transfer waits for its sockets before it looks again whether it
// was stopped: Abort wakes it at once, the caller's stop of a Send is only
// asked.
constexpr int kIdleWaitMs = 1000;
constexpr int kStopWaitMs = 20;
// The most the announced length of an answer reserves before its bytes
// arrive: a peer that announces much and sends little costs little.
constexpr std::uint64_t kMaxReserveBytes = 1024 * 1024;

// Answers whether the transfer is to end; a stop of the caller's counts as
// an abort from then on.
bool ShouldStop(WebRequest::State* state) {
  if (state->abort.load()) return true;
  if (state->stop && state->stop()) {
    state->abort = true;
    return true;
  }
  return false;
}

// Wakes the transfer of `state` if one waits for its sockets.
void WakeTransfer(WebRequest::State* state) {
  std::lock_guard<std::mutex> g(state->lock);
  if (state->multi)
    if (const CurlFunctions* api = Curl()) api->multi_wakeup(state->multi);
}

// One hop of a transfer, run in the handle's multi until it ends or the
// request is stopped (looked at after every wait of at most `waitMs`).
CURLcode Perform(const CurlFunctions* api, const Transfer& t, WebRequest::State* state, int waitMs) {
  if (api->multi_add_handle(t.multi, t.curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    const CURLMcode performed = api->multi_perform(t.multi, &running);
    if (performed != CURLM_OK) {
      result = performed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
    bool done = false;
    int queued = 0;
    while (CURLMsg* msg = api->multi_info_read(t.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.curl) {
        result = msg->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      result = CURLE_FAILED_INIT;  // ended without a result: never expected
      break;
    }
    if (ShouldStop(state)) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (api->multi_poll(t.multi, nullptr, 0, waitMs, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  api->multi_remove_handle(t.multi, t.curl);
  return result;
}

// The whole request, on the thread that calls it; reports to `op` once.
void RunTransfer(const std::shared_ptr<WebRequest::State>& state, const Ref<AsyncOperation<Ref<WebResponse>>>& op,
                 std::vector<std::uint8_t> body) {
  const CurlFunctions* api = Curl();
  if (!api) {
    op->Fail(HResultFromCurl(CURLE_FAILED_INIT));
    return;
  }
  // One look at the trust settings per request: the store it gives is the
  // one a new connection of this request verifies against.
  std::uint64_t trust = 0;
  const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(AcquireTrustStore(&trust), &X509_STORE_free);
  const std::vector<std::string> overrides = ResolveOverrides();
  const Transfer transfer = HandlePool::Get().Take(api, overrides, trust);
  CURL* curl = transfer.curl;
  if (!curl) {
    op->Fail(E_OUTOFMEMORY);
    return;
  }
  auto response = make<WebResponse>();
  std::string method, url;
  std::vector<std::pair<std::string, std::string>> headers;
  struct Sink {
    std::vector<std::uint8_t>* body;
    std::uint64_t max;
    bool tooLarge;
    CURL* curl;
    const CurlFunctions* api;
  } sink{&response->Body, 0, false, curl, api};
  std::int32_t timeoutMs = -1;
  bool asked = false;  // a stop of the caller's is asked while the transfer waits
  {
    std::lock_guard<std::mutex> g(state->lock);
    sink.max = state->maxBody;
    method = state->method;
    url = state->url;
    headers = state->headers;
    timeoutMs = state->timeoutMs;
    asked = static_cast<bool>(state->stop);
    state->multi = transfer.multi;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  using WriteFn = size_t (*)(char*, size_t, size_t, void*);
  WriteFn write = [](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // A body past the bound is refused before it is kept.
    if (sink->max != 0 && sink->body->size() + n > sink->max) {
      sink->tooLarge = true;
      return 0;
    }
    // The first bytes of an answer make room for the length it announces
    // (within kMaxReserveBytes), so the body is not copied as it grows.
    if (sink->body->empty()) {
      curl_off_t announced = -1;
      if (sink->api->easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced > 0) {
        std::uint64_t room = std::min<std::uint64_t>(static_cast<std::uint64_t>(announced), kMaxReserveBytes);
        if (sink->max != 0) room = std::min(room, sink->max);
        sink->body->reserve(std::max<std::size_t>(static_cast<std::size_t>(room), n));
      }
    }
    sink->body->insert(sink->body->end(), data, data + n);
    return n;
  };
  using ProgressFn = int (*)(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  ProgressFn progress = [](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
    return ShouldStop(static_cast<WebRequest::State*>(user)) ? 1 : 0;
  };
  using SslCtxFn = CURLcode (*)(CURL*, void*, void*);
  // The process's shared trust store replaces the one curl would read
  // from the system bundle for every connection (CAINFO and CAPATH are
  // cleared, so curl loads nothing into it).
  SslCtxFn sslCtx = [](CURL*, void* ctx, void* user) -> CURLcode {
    auto* store = static_cast<X509_STORE*>(user);
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ctx), store);
    return CURLE_OK;
  };
  AddressGuard guard;
  UrlHost first;
  SplitUrlHost(url, &first);
  guard.origin = ScopeOfHost(first.host);
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one hop at a time, each checked first.
  api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenCheckedSocket);
  api->easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &guard);
  api->easy_setopt(curl, CURLOPT_PROXY, "");
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  api->easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, sslCtx);
  api->easy_setopt(curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store.get()));
  api->easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  api->easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write);
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  api->easy_setopt(curl, CURLOPT_XFERINFODATA, state.get());
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  // An announced length past the bound fails when the header arrives.
  if (sink.max != 0) api->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.max));
  curl_slist* resolve = nullptr;
  for (const std::string& entry : overrides) resolve = api->slist_append(resolve, entry.c_str());
  if (resolve) api->easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  // The reason phrase of the last status line.
  std::string reason;
  using HeaderFn = size_t (*)(char*, size_t, size_t, void*);
  HeaderFn header = [](char* data, size_t size, size_t count, void* user) -> size_t {
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      std::size_t sp1 = line.find(' ');
      std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
      std::string r = sp2 == std::string::npos ? std::string() : line.substr(sp2 + 1);
      while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.pop_back();
      *static_cast<std::string*>(user) = r;
    }
    return size * count;
  };
  api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, header);
  api->easy_setopt(curl, CURLOPT_HEADERDATA, &reason);

  CURLcode code = CURLE_OK;
  HRESULT failure = S_OK;
  long status = 0;
  curl_slist* list = nullptr;
  std::string current = url;
  bool sameHost = true;
  for (int hop = 0;; ++hop) {
    api->easy_setopt(curl, CURLOPT_URL, current.c_str());
    // A hop to another host is checked where its socket opens, so it
    // never rides on a connection kept from an earlier request.
    api->easy_setopt(curl, CURLOPT_FRESH_CONNECT, guard.check ? 1L : 0L);
    if (method == "GET") {
      api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
      api->easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      api->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
      api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
      api->easy_setopt(curl, CURLOPT_POSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
      api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    api->slist_free_all(list);
    list = nullptr;
    for (const auto& h : headers)
      if (sameHost || !IsCredentialHeader(h.first)) list = api->slist_append(list, (h.first + ": " + h.second).c_str());
    // curl adds "Expect: 100-continue" to larger bodies; the platform object sends none.
    list = api->slist_append(list, "Expect:");
    api->easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    response->Body.clear();
    reason.clear();
    // The bound of the whole request is what is left of it for this hop.
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
    }
    // Cancelled before it went out: nothing is sent.
    code = state->abort ? CURLE_ABORTED_BY_CALLBACK
                        : Perform(api, transfer, state.get(), asked ? kStopWaitMs : kIdleWaitMs);
    status = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || !IsFollowedStatus(status)) break;
    char* location = nullptr;
    api->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (!location) break;  // a redirect status without a target is the answer
    const std::string next = location;
    if (hop >= WebRequest::kMaxRedirects || CheckRedirect(url, current, next) != RedirectVerdict::Allowed) {
      failure = kWebErrorRedirectFailed;
      break;
    }
    UrlHost target;
    SplitUrlHost(next, &target);
    sameHost = target.host == first.host && target.port == first.port;
    guard.check = target.host != first.host;
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
      if (method != "HEAD") method = "GET";
      body.clear();
    }
    current = next;
  }
  if (code != CURLE_OK) {
    if (guard.refused)
      failure = kWebErrorRedirectFailed;
    else if (sink.tooLarge)
      failure = kWebErrorBodyTooLarge;
  }
  curl_slist* cookies = nullptr;
  api->easy_getinfo(curl, CURLINFO_COOKIELIST, &cookies);
  {
    std::lock_guard<std::mutex> g(state->lock);
    for (curl_slist* c = cookies; c; c = c->next) state->cookieLines.emplace_back(c->data);
  }
  api->slist_free_all(cookies);
  api->slist_free_all(list);
  api->slist_free_all(resolve);
  {
    std::lock_guard<std::mutex> g(state->lock);
    state->multi = nullptr;
  }
  HandlePool::Get().Give(api, transfer, overrides, trust, code == CURLE_OK && failure == S_OK && !state->abort);

  if (failure != S_OK) {
    op->Fail(failure);
  } else if (code == CURLE_OK) {
    response->Status = static_cast<std::int32_t>(status);
    response->Reason = String::FromUtf8(reason);
    op->Complete(response);
  } else if (code == CURLE_ABORTED_BY_CALLBACK || state->abort) {
    op->ReportCanceled();
  } else {
    op->Fail(HResultFromCurl(code));
  }
  std::lock_guard<std::mutex> g(state->lock);
  state->op = nullptr;
}

}  // namespace

Ref<AsyncOperation<Ref<WebResponse>>> WebRequest::Begin() {
  auto op = AsyncOperation<Ref<WebResponse>>::Create();
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard<std::mutex> g(state->lock);
    if (state->url.empty() || state->sent) throw Exception(E_ILLEGAL_METHOD_CALL);
    state->sent = true;
    state->op = op;
  }
  op->OnCancel([state] {
    state->abort = true;
    WakeTransfer(state.get());
  });
  return op;
}

Ref<AsyncOperation<Ref<WebResponse>>> WebRequest::SendAsync(std::vector<std::uint8_t> body) {
  Ref<AsyncOperation<Ref<WebResponse>>> op = Begin();
  std::shared_ptr<State> state = state_;
  TransferThreads::Get().Start(state, &state->abort,
                               [state, op, body = std::move(body)]() mutable { RunTransfer(state, op, std::move(body)); });
  return op;
}

Ref<AsyncOperation<Ref<WebResponse>>> WebRequest::Send(std::vector<std::uint8_t> body, std::function<bool()> stop,
                                                       std::int32_t timeoutMs) {
  Ref<AsyncOperation<Ref<WebResponse>>> op = Begin();
  {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->stop = std::move(stop);
    state_->timeoutMs = timeoutMs < 0 ? -1 : timeoutMs;
  }
  TransferThreads& threads = TransferThreads::Get();
  if (!threads.EnterCaller(&state_->abort)) {
    // The process is ending: nothing is sent.
    state_->abort = true;
    op->ReportCanceled();
    std::lock_guard<std::mutex> g(state_->lock);
    state_->op = nullptr;
    return op;
  }
  struct Leave {
    TransferThreads& threads;
    std::atomic<bool>* abort;
    ~Leave() { threads.LeaveCaller(abort); }
  } leave{threads, &state_->abort};
  RunTransfer(state_, op, std::move(body));
  return op;
}

void WebRequest::Abort() {
  state_->abort = true;
  WakeTransfer(state_.get());
  Ref<AsyncOperation<Ref<WebResponse>>> op;
  {
    std::lock_guard<std::mutex> g(state_->lock);
    op = state_->op;
  }
  if (op) op->Cancel();
}

std::vector<WebCookie> WebRequest::GetCookies(const String& url) const {
  std::vector<WebCookie> out;
  UrlParts parts;
  if (!SplitUrl(url.ToUtf8(), &parts)) return out;
  std::lock_guard<std::mutex> g(state_->lock);
  for (const std::string& line : state_->cookieLines) {
    // domain, include-subdomains, path, secure, expiry (Unix), name, value
    std::vector<std::string> f = SplitTabs(line);
    if (f.size() < 7) continue;
    std::string domain = f[0];
    if (domain.rfind("#HttpOnly_", 0) == 0) domain = domain.substr(10);
    if (!domain.empty() && domain[0] == '.') domain = domain.substr(1);
    for (char& c : domain)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool tail = f[1] == "TRUE";
    bool domainOk = parts.host == domain ||
                    (tail && parts.host.size() > domain.size() &&
                     parts.host.compare(parts.host.size() - domain.size(), domain.size(), domain) == 0 &&
                     parts.host[parts.host.size() - domain.size() - 1] == '.');
    if (!domainOk) continue;
    const std::string& path = f[2];
    if (parts.path.compare(0, path.size(), path) != 0) continue;
    if (path.size() < parts.path.size() && path.back() != '/' && parts.path[path.size()] != '/') continue;
    const bool secure = f[3] == "TRUE";
    if (secure && !parts.secure) continue;
    WebCookie cookie;
    cookie.Url = url;
    cookie.Name = String::FromUtf8(f[5]);
    cookie.Value = String::FromUtf8(f[6]);
    const long long unix = std::atoll(f[4].c_str());
    cookie.Expiry = unix > 0 ? (unix + 11644473600LL) * 10000000LL : 0;
    cookie.Flags = (secure ? kWebCookieSecure : 0) | (f[0].rfind("#HttpOnly_", 0) == 0 ? kWebCookieHttpOnly : 0);
    out.push_back(std::move(cookie));
  }
  return out;
}

}  // namespace platform::net
