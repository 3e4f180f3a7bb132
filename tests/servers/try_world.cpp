/*
 * Plays both chat services for the program: the helpers build and read binary Dwex bodies and Tazu
 * XML, and the TryWorld methods answer requests from the seeded accounts. A Velkin connection
 * passes its login check and then stays in one serving loop, where events from other threads wait
 * until the client next sends a packet. A Tazu session outlives single requests: its events queue
 * up until a held fetch takes them. Sent texts, own statuses and sessions share lock_, and
 * changed_ is signalled after a text, a status or a session's start or end is recorded.
 */
#include "tests/servers/try_world.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "core/dwex/dwex_message.h"
#include "core/runtime/crypto/base64.h"
#include "platform/core/string.h"

namespace velkin_test {

namespace {

using namespace std::chrono_literals;

// ---- Dwex bodies ----

class Body {
 public:
  // Appends v as four bytes, lowest first, whatever the byte order of the host: 0x400000 goes out
  // as 00 00 40 00.
  Body& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  // The prefix counts bytes, not characters, and leaves out its own four: "us" becomes 02 00 00 00
  // and then the two letters. An empty string is just four zero bytes.
  Body& Lps(const std::string& bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    bytes_ += bytes;
    return *this;
  }
  // UTF-8 in, UTF-16LE out.
  Body& LpsW(const std::string& utf8) { return Lps(Utf16Le(utf8)); }
  // Adds no length in front, for fixed-size fields such as the eight-byte keys of the offline
  // messages.
  Body& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  // Lets a finished chain be passed straight to Write, or to Lps as a nested block, both of which
  // take a string.
  operator std::string() const { return bytes_; }

  static std::string Utf16Le(const std::string& utf8) {
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    std::string out;
    // Each UTF-16 unit gives its low byte first. A character outside the basic plane comes as two
    // surrogate units, so an emoji such as the thumbs-up takes four bytes.
    for (char16_t c : text) {
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
    return out;
  }

 private:
  std::string bytes_;
};

// Reads a received body; every step answers false past its end.
class Reader {
 public:
  // Keeps a reference and not a copy, so the string has to outlive the reader.
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U32(std::uint32_t& v) {
    // The subtraction is unsigned and would wrap to a huge number if pos_ were past the end; the
    // second test covers that case.
    if (bytes_.size() - pos_ < 4 || pos_ > bytes_.size()) return false;
    v = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into the
    // higher bits of v.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Lps(std::string& out) {
    std::uint32_t n = 0;
    // Comparing n with what is left, instead of adding it to pos_, cannot overflow. In a 10-byte
    // body that starts with the length 7, only 6 bytes remain, so the read is refused. pos_ has by
    // then moved past the length, so callers must stop at the first false.
    if (!U32(n) || n > bytes_.size() - pos_) return false;
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool LpsW(std::string& utf8) {
    std::string raw;
    // The loop below reads raw[i + 1], so an odd byte count is refused before utf8 is touched.
    if (!Lps(raw) || raw.size() % 2 != 0) return false;
    std::u16string text;
    for (std::size_t i = 0; i < raw.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                           (static_cast<unsigned char>(raw[i + 1]) << 8)));
    }
    utf8 = platform::Utf16ToUtf8(text);
    return true;
  }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

// Returns the 16 raw digest bytes, not hex text, because the login check compares them directly
// with the bytes in the packet.
std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

// Any other word, "offline" included, maps to 0. Keep this in step with WireStatusName, since the
// number and the name are sent side by side.
std::uint32_t WireStatus(const std::string& status) {
  if (status == "online") return 1;
  if (status == "away") return 2;
  return 0;
}

std::string WireStatusName(const std::string& status) {
  if (status == "online") return "status_1";
  if (status == "away") return "status_2";
  return "status_0";
}

// A contact-list body: status 0, the groups, the contacts (mask
// "uussuussssusuuussss"), each with an empty extension list.
std::string ContactList(const TryWorld::Account& a) {
  Body b;
  b.U32(0).U32(static_cast<std::uint32_t>(a.groups.size())).Lps("us").Lps("uussuussssusuuussss");
  // A group's record holds no index; contacts refer to groups by position, so they must go out in
  // the order of a.groups.
  for (const std::string& g : a.groups) b.U32(0).LpsW(g);
  auto contact = [&b](std::uint32_t flags, std::uint32_t group, const std::string& login, const std::string& nick,
                      const std::string& status) {
    b.U32(flags).U32(group).Lps(login).LpsW(nick).U32(0).U32(WireStatus(status)).Lps("");
    b.Lps(WireStatusName(status)).LpsW("").LpsW("").U32(0).Lps("");
    b.U32(0).U32(0).U32(0).LpsW("").LpsW("").LpsW("");
    b.U32(0);
  };
  for (const TryWorld::Contact& c : a.contacts) contact(0, static_cast<std::uint32_t>(c.group), c.login, c.nick, c.status);
  // The group chat is not among the seeded contacts, so it is added for this one account, in group
  // 0 and with a flag the ordinary contacts do not have.
  if (a.login == "anna@velkin.test") contact(0x80, 0, TryWorld::kChatLogin, TryWorld::kChatName, "online");
  return b;
}

std::string UserStatus(const std::string& login, const std::string& status, const std::string& text) {
  return Body().U32(WireStatus(status)).Lps(WireStatusName(status)).LpsW(text).LpsW(text).Lps(login).U32(0).Lps("");
}

std::string Incoming(std::uint32_t id, const std::string& from, const std::string& text) {
  return Body().U32(id).U32(0).Lps(from).LpsW(text);
}

std::string ChatPart(std::uint32_t type, const std::string& author, const std::vector<std::string>& members = {}) {
  Body part;
  part.U32(type).LpsW(TryWorld::kChatName);
  // The type decides what follows the chat name: 0, 3, 7 and 9 carry an author, 2 carries the
  // member list, and other values end after the name.
  if (type == 0 || type == 3 || type == 7 || type == 9) part.Lps(author);
  if (type == 2) {
    // The list is a body of its own because it travels as one length-prefixed block. Members "ab"
    // and "c" give 4 + 6 + 5 = 15 bytes, sent behind the length 15.
    Body list;
    list.U32(static_cast<std::uint32_t>(members.size()));
    for (const std::string& m : members) list.Lps(m);
    part.Lps(list);
  }
  return part;
}

// The sender field holds the chat's login; the member who wrote the text is named only inside
// part.
std::string ChatMessage(std::uint32_t id, const std::string& text, const std::string& part) {
  return Body().U32(id).U32(0x400000).Lps(TryWorld::kChatLogin).LpsW(text).Lps(part);
}

std::string AuthRequest(std::uint32_t id, const std::string& from, const std::string& nick, const std::string& text) {
  // The block is put into base64 as a whole, so its inner lengths count the bytes before encoding,
  // while the outer Lps counts base64 characters.
  const std::string block = Body().U32(2).LpsW(nick).LpsW(text);
  return Body().U32(id).U32(0x8).Lps(from).Lps(XOBRA_Base64EncodeToString(block.data(), block.size()));
}

std::string HttpDate(std::time_t t) {
  char text[64];
  std::tm tm{};
  // Fills the local tm and not a shared one, so handlers on different threads can format dates at
  // once. For t = 0 the result is "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

// A stored message as the server hands it over: a MIME letter whose text is
// base64 UTF-16LE.
std::string OfflineLetter(const std::string& from, const std::string& text, std::time_t when) {
  const std::string utf16 = Body::Utf16Le(text);
  // The charset and encoding headers describe what Utf16Le and the base64 call produce, so they
  // have to change together. The empty line after the flags ends the headers.
  return "From: " + from + "\r\nDate: " + HttpDate(when) +
         "\r\nContent-Type: text/plain; charset=UTF-16LE\r\nContent-Transfer-Encoding: base64\r\n"
         "X-DWEX-Flags: 0\r\n\r\n" +
         XOBRA_Base64EncodeToString(utf16.data(), utf16.size()) + "\r\n";
}

std::string XmlText(const std::string& text) {
  std::string out;
  // One pass over the source, so the ampersand of a replacement is not escaped again. Bytes of
  // multi-byte UTF-8 characters never equal one of these signs and pass unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Puts inner in as markup, unescaped, so any free text in it has to go through XmlText beforehand.
std::string Data(const std::string& inner = "") { return TazuTestServer::Envelope(200, "<data>" + inner + "</data>"); }

std::string Now() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::string TazuPresence(const std::string& aimId, const std::string& nick, const std::string& state,
                         const std::string& text = "") {
  return "<aimId>" + XmlText(aimId) + "</aimId><displayId>" + XmlText(nick) + "</displayId><friendly>" +
         XmlText(nick) + "</friendly><state>" + state + "</state><statusMsg>" + XmlText(text) +
         "</statusMsg><userType>aim</userType>";
}

std::string TazuEvent(const std::string& type, const std::string& data) {
  return "<event><type>" + type + "</type><eventData>" + data + "</eventData></event>";
}

std::string Lower(std::string s) {
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which UTF-8 bytes would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// ---- the sessions ----

struct TryWorld::VelkinLink {
  // Stays null until the login check accepts the connection, which is how ServeVelkin tells an
  // accepted login from a refused one. It points into accounts_, which does not change after the
  // constructor.
  const Account* account = nullptr;
  bool online = false;
  // Frames to write with the next packet the program sends.
  std::deque<std::string> pending;
};

// One sign-in to the web API, which requests name by aimsid. Handlers hold it by shared pointer,
// so a held poll can go on using it while another request marks it ended. The flag, the number and
// the queue change under lock_.
struct TryWorld::TazuSession {
  const Account* account = nullptr;
  std::string aimsid;
  // Goes into the next fetch address: 1 in the reply to the session start, 2 after the first
  // fetch.
  int seq = 1;
  bool ended = false;
  std::deque<std::string> events;
};

// ---- the world ----

TryWorld::TryWorld() {
  ok_ = pki_.Ok();
  const std::string velkin_reply = "Спасибо, получила! 🙂";
  accounts_ = {
      {Network::kVelkin, "anna@velkin.test", "anna-velkin-1", "Анна",
       {"Друзья", "Work"},
       {{"lena@velkin.test", "Лена", 0, "online", velkin_reply},
        {"oleg@velkin.test", "Олег", 0, "away", "I'm back, thanks."},
        {"marta@velkin.test", "Marta", 1, "offline", ""},
        {"boris@velkin.test", "Boris", 1, "online", "Noted, Anna."}}},
      {Network::kVelkin, "boris@velkin.test", "boris-velkin-2", "Boris",
       {"Colleagues", "Family"},
       {{"anna@velkin.test", "Анна", 0, "online", "Hello Boris!"},
        {"vera@velkin.test", "Vera", 1, "away", ""}}},
      {Network::kTazu, "kira", "kira-tazu-1", "Kira",
       {"Семья", "Colleagues"},
       {{"nadia", "Надя", 0, "online", "Привет! Всё хорошо 👍"},
        {"petr", "Petr", 1, "away", "Got your message."},
        {"sam", "Sam", 1, "offline", ""}}},
      {Network::kTazu, "max", "max-tazu-2", "Max",
       {"Friends", "Sport"},
       {{"kira", "Kira", 0, "online", "Hi Max."},
        {"ivo", "Ivo", 1, "offline", ""}}},
  };
  // Both server pointers stay null in this case, so VelkinServer() and TazuServer() must not be
  // called, although the accounts are filled in.
  if (!ok_) return;

  velkin_ = std::make_unique<VelkinTestServer>(pki_.ServerCert(), pki_.ServerKey(), 60000);
  // Runs once for each connection. The link made here is shared by the two callbacks below, which
  // is how the login check hands the account to ServeVelkin.
  velkin_->SetScript([this](int) {
    auto link = std::make_shared<VelkinLink>();
    VelkinServerScript script;
    // A ping at least every two seconds: pushed events wait no longer.
    script.pingPeriodSeconds = 2;
    script.loginCheck = [this, link](const velkin_test::VelkinPacket& packet) {
      std::string login;
      std::string digest;
      std::uint32_t size = 0;
      Reader in(packet.body);
      if (!in.Lps(login) || !in.U32(size) || size != 16) return VelkinServerScript::Login::kReject;
      // The digest starts after two four-byte lengths and the login, so a 16-byte login puts it at
      // offset 24. If fewer than 16 bytes are left, substr returns what there is and the
      // comparison fails.
      digest = packet.body.substr(8 + login.size(), 16);
      const Account* account = FindAccount(Network::kVelkin, Lower(login));
      if (account == nullptr || digest != Md5(account->password)) return VelkinServerScript::Login::kReject;
      link->account = account;
      return VelkinServerScript::Login::kAck;
    };
    script.afterLogin = [this, link](VelkinServerConnection& c) { ServeVelkin(c, link); };
    return script;
  });

  tazu_ = std::make_unique<TazuTestServer>(pki_.ServerCert(), pki_.ServerKey(), std::chrono::milliseconds(30000));
  tazu_->KeepConnections();
  // Set before the handlers are registered, because FetchUrl reads it from the server's threads
  // without a lock.
  tazu_http_ = tazu_->HttpBase();
  tazu_->SetHandler("/auth/clientLogin", [this](const TazuRequest& r) { return TazuLogin(r); });
  tazu_->SetHandler("/aim/startSession", [this](const TazuRequest& r) { return TazuStart(r); });
  tazu_->SetHandler("/aim/fetchEvents", [this](const TazuRequest& r) { return TazuFetch(r); });
  tazu_->SetHandler("/im/sendIM", [this](const TazuRequest& r) { return TazuSend(r); });
  tazu_->SetHandler("/presence/setState", [this](const TazuRequest& r) { return TazuState(r); });
  tazu_->SetHandler("/aim/endSession", [this](const TazuRequest& r) { return TazuEnd(r); });
  tazu_->SetReply("/preference/getPermitDeny", TazuReply::Xml(Data("<pdMode>permitSome</pdMode>")));
  // Every other request of the web API (and of the other web services
  // pointed here) gets an empty success.
  tazu_->SetHandler("*", [](const TazuRequest&) { return TazuReply::Xml(Data()); });
}

TryWorld::~TryWorld() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Changed under the lock so that a poll cannot test the flag, find it clear and then miss the
    // wake-up before it sleeps.
    stopping_ = true;
  }
  changed_.notify_all();
  // The polls have been woken by now, so their handlers can finish instead of sitting out their
  // wait while the server stops.
  tazu_.reset();
  velkin_.reset();
}

// Expects the login in the seeded lower-case form, so the handlers call Lower first. The pointer
// is good for the life of the world, and no lock is needed, as accounts_ stays fixed after the
// constructor.
const TryWorld::Account* TryWorld::FindAccount(Network network, const std::string& login) const {
  for (const Account& a : accounts_) {
    if (a.network == network && a.login == login) return &a;
  }
  return nullptr;
}

std::vector<std::pair<std::string, std::string>> TryWorld::Settings() const {
  if (!ok_) return {};
  const std::string http = tazu_->HttpBase();
  const std::string https = tazu_->HttpsBase();
  return {
      {"velkin_balancer_address", velkin_->BalancerAddress()},
      {"tls_extra_ca_file", pki_.CaFile()},
      {"tazu_api_url", http},
      {"tazu_api_secure_url", https},
      {"tazu_login_url", https},
      {"tazu_web_url", https},
      {"tazu_web_second_url", https},
      {"tazu_profile_url", https},
      {"tazu_suggestions_url", https},
      {"tazu_voice_url", https},
      {"tazu_complaint_url", https},
      {"tazu_phone_registration_url", https},
      {"velkin_photo_service_url", http + "/photo/"},
      {"velkin_web_login_url", https},
      {"velkin_redirect_url", https},
      {"velkin_push_hub_url", https + "/"},
      {"files_service_url", https + "/"},
      {"stat_server_url", https},
      {"support_server_url", https},
  };
}

std::vector<TryWorld::Sent> TryWorld::SentTexts() const {
  std::lock_guard<std::mutex> g(lock_);
  return sent_;
}

bool TryWorld::WaitForSent(const std::function<bool(const Sent&)>& match, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> g(lock_);
  // match runs with lock_ held, so it must not call methods of this object that take the lock.
  // Texts recorded before the call count too.
  return changed_.wait_for(g, limit, [&] { return std::any_of(sent_.begin(), sent_.end(), match); });
}

std::vector<std::string> TryWorld::OwnStatuses(Network network, const std::string& account) const {
  std::lock_guard<std::mutex> g(lock_);
  // The prefix keeps equal logins on the two networks apart. Looking up must not create an entry,
  // since an existing key makes the next sign-in count as a repeat one.
  auto it = own_statuses_.find((network == Network::kVelkin ? "v:" : "t:") + account);
  return it == own_statuses_.end() ? std::vector<std::string>() : it->second;
}

int TryWorld::SessionsOnLine(Network network, const std::string& account) const {
  std::lock_guard<std::mutex> g(lock_);
  int n = 0;
  if (network == Network::kVelkin) {
    // The account needs no null check, because ServeVelkin lists a link only after it has seen
    // one.
    for (const auto& link : velkin_links_) n += link->online && link->account->login == account ? 1 : 0;
  } else {
    for (const auto& [sid, s] : tazu_sessions_) n += !s->ended && s->account->login == account ? 1 : 0;
  }
  return n;
}

bool TryWorld::WaitForSessions(Network network, const std::string& account, int count,
                               std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    // SessionsOnLine takes the same non-recursive mutex, so it has to be let go around the call.
    g.unlock();
    const int now = SessionsOnLine(network, account);
    g.lock();
    if (now == count) return true;
    if (changed_.wait_until(g, deadline) == std::cv_status::timeout) {
      g.unlock();
      return SessionsOnLine(network, account) == count;
    }
  }
}

void TryWorld::ChangeStatus(Network network, const std::string& account, const std::string& contact,
                            const std::string& status, const std::string& statusText) {
  if (network == Network::kVelkin) {
    // The frame is only queued, as the connection's own thread does the writing. Nothing is
    // signalled, because that thread waits for the client's next packet and not on changed_.
    const std::string frame = VelkinFrame(DwexCode::kUserStatus, 0, UserStatus(contact, status, statusText));
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& link : velkin_links_) {
      if (link->online && link->account->login == account) link->pending.push_back(frame);
    }
    return;
  }
  // A contact that is not in the list is shown under its login. The seeded list stays as it was,
  // so a later sign-in reports the seeded status again.
  std::string nick = contact;
  if (const Account* a = FindAccount(network, account)) {
    for (const Contact& c : a->contacts) {
      if (c.login == contact) nick = c.nick;
    }
  }
  QueueTazuEvent(account, TazuEvent("presence", TazuPresence(contact, nick, status, statusText)));
}

// ---- Velkin ----

void TryWorld::ServeVelkin(VelkinServerConnection& c, const std::shared_ptr<VelkinLink>& link) {
  if (link->account == nullptr) return;  // refused: the connection ends
  const Account& a = *link->account;
  bool first = false;
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    link->online = true;
    velkin_links_.push_back(link);
    // The key's presence marks an earlier sign-in, and the next line creates it even before a
    // status is announced. The offline messages and the authorization request below therefore come
    // once in the life of the world.
    first = own_statuses_.find("v:" + a.login) == own_statuses_.end();
    own_statuses_["v:" + a.login];
    // Sets ten ids aside so that the greeting can be numbered without the lock. If the range
    // starts at 100, the member list takes 100, and on a first sign-in the chat text takes 101 and
    // the authorization request 102.
    id = next_message_id_;
    next_message_id_ += 10;
  }
  changed_.notify_all();
  c.Write(DwexCode::kUserInfo, 0,
          Body().Lps("MESSAGES.TOTAL").LpsW("0").Lps("MESSAGES.UNREAD").LpsW("0").Lps("DWEX.NICKNAME").LpsW(a.nick));
  c.Write(DwexCode::kContactList2, 1, ContactList(a));
  if (a.login == "anna@velkin.test") {
    c.Write(DwexCode::kMessageAck, 2,
            ChatMessage(id++, "", ChatPart(2, "", {"anna@velkin.test", "lena@velkin.test", "oleg@velkin.test"})));
    if (first) {
      const std::time_t now = std::time(nullptr);
      std::string key(8, '\0');
      key[0] = 1;
      c.Write(DwexCode::kOfflineMessageAck, 3,
              Body().Raw(key).Lps(OfflineLetter("oleg@velkin.test", "Привет, Анна! Ты на связи?", now - 3600)));
      key[0] = 2;
      c.Write(DwexCode::kOfflineMessageAck, 4,
              Body().Raw(key).Lps(OfflineLetter("marta@velkin.test", "The report is ready.", now - 1800)));
      c.Write(DwexCode::kMessageAck, 5,
              ChatMessage(id++, "Всем привет! Meeting at 10.", ChatPart(0, "lena@velkin.test")));
      c.Write(DwexCode::kMessageAck, 6,
              AuthRequest(id++, "ivan@velkin.test", "Иван", "Здравствуйте! Please add me to your list."));
    }
  }
  while (std::optional<velkin_test::VelkinPacket> packet = c.Read()) {
    OnVelkinPacket(c, *link, *packet);
    std::deque<std::string> frames;
    {
      std::lock_guard<std::mutex> g(lock_);
      // Takes the whole queue in one step so that the writes below happen without the lock; a slow
      // client would otherwise hold up the handlers of both networks.
      frames.swap(link->pending);
    }
    for (const std::string& frame : frames) c.WriteRaw(frame);
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    link->online = false;
    // Frames still pending are dropped with the link; ChangeStatus no longer finds it.
    velkin_links_.erase(std::remove(velkin_links_.begin(), velkin_links_.end(), link), velkin_links_.end());
  }
  changed_.notify_all();
}

void TryWorld::OnVelkinPacket(VelkinServerConnection& c, VelkinLink& link, const velkin_test::VelkinPacket& packet) {
  const Account& a = *link.account;
  Reader in(packet.body);
  switch (packet.header.msg) {
    case DwexCode::kMessage: {
      std::uint32_t flags = 0;
      std::string to;
      std::string text;
      if (!in.U32(flags) || !in.Lps(to)) return;
      // This bit decides how the text is read: set, its bytes are taken as they are; clear, they
      // are converted from UTF-16LE.
      if (flags & 0x200000) {
        if (!in.Lps(text)) return;
      } else if (!in.LpsW(text)) {
        return;
      }
      // A typing notice or a group-chat request (empty text) is not a
      // message; the requests are answered as done.
      if (flags & 0x400) return;
      c.Write(DwexCode::kMessageStatus, packet.header.seq, Body().U32(0));
      if (text.empty()) return;
      std::uint32_t id = 0;
      {
        std::lock_guard<std::mutex> g(lock_);
        // Recorded before the peer's reply is written, so a test that has seen the reply also
        // finds the text in SentTexts.
        sent_.push_back({Network::kVelkin, a.login, Lower(to), text});
        id = next_message_id_++;
      }
      changed_.notify_all();
      if (Lower(to) == kChatLogin) {
        c.Write(DwexCode::kMessageAck, 1, ChatMessage(id, "Лена: 👍", ChatPart(0, "lena@velkin.test")));
        return;
      }
      for (const Contact& contact : a.contacts) {
        if (contact.login != Lower(to) || contact.reply.empty()) continue;
        c.Write(DwexCode::kMessageAck, 1, Incoming(id, contact.login, contact.reply));
        // Then the peer steps away (or comes back).
        const bool away = contact.status != "away";
        c.Write(DwexCode::kUserStatus, 0,
                UserStatus(contact.login, away ? "away" : "online", away ? "Отошла на минутку" : ""));
      }
      return;
    }
    case DwexCode::kChangeStatus: {
      std::uint32_t wire = 0;
      std::string name;
      // The number is read to step over it; the record keeps the name that follows, as the program
      // sent it.
      if (!in.U32(wire) || !in.Lps(name)) return;
      {
        std::lock_guard<std::mutex> g(lock_);
        own_statuses_["v:" + a.login].push_back(name);
      }
      changed_.notify_all();
      return;
    }
    case DwexCode::kAuthorize:
      c.Write(DwexCode::kAuthorizeAck, packet.header.seq, Body().U32(0));
      return;
    default:
      return;
  }
}

// ---- Tazu ----

std::shared_ptr<TryWorld::TazuSession> TryWorld::FindTazuSession(const std::string& aimsid) {
  // Ended sessions stay in the map but are reported as missing, so fetching or sending with their
  // aimsid is refused.
  auto it = tazu_sessions_.find(aimsid);
  return it == tazu_sessions_.end() || it->second->ended ? nullptr : it->second;
}

std::string TryWorld::FetchUrl(const TazuSession& s) const {
  return tazu_http_ + "/aim/fetchEvents?aimsid=" + s.aimsid + "&seqNum=" + std::to_string(s.seq);
}

// Takes lock_ itself, so the caller must not hold it. The event goes to every live session of the
// account and is dropped if there is none.
void TryWorld::QueueTazuEvent(const std::string& account, const std::string& event) {
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [sid, s] : tazu_sessions_) {
      if (!s->ended && s->account->login == account) s->events.push_back(event);
    }
  }
  changed_.notify_all();
}

TazuReply TryWorld::TazuLogin(const TazuRequest& r) {
  const Account* a = FindAccount(Network::kTazu, Lower(r.Decoded("s")));
  if (a == nullptr || r.Decoded("pwd") != a->password) {
    return TazuReply::Xml(TazuTestServer::Envelope(330, "", "Authentication Required"));
  }
  // The token is the login behind a fixed prefix. Nothing is stored for it, because TazuStart
  // builds the same string for each account and compares.
  return TazuReply::Xml(Data("<token><a>token-" + a->login + "</a><expiresIn>86400</expiresIn></token>"
                             "<sessionSecret>secret-" + a->login + "</sessionSecret><hostTime>" + Now() +
                             "</hostTime>"));
}

TazuReply TryWorld::TazuStart(const TazuRequest& r) {
  const std::string token = r.Param("a");
  const Account* a = nullptr;
  for (const Account& account : accounts_) {
    if (account.network == Network::kTazu && token == "token-" + account.login) a = &account;
  }
  if (a == nullptr) return TazuReply::Xml(TazuTestServer::Envelope(401, "", "Authentication Required"));
  auto s = std::make_shared<TazuSession>();
  s->account = a;
  std::string groups;
  for (std::size_t g = 0; g < a->groups.size(); ++g) {
    std::string buddies;
    for (const Contact& c : a->contacts) {
      if (static_cast<std::size_t>(c.group) == g) buddies += "<buddy>" + TazuPresence(c.login, c.nick, c.status) + "</buddy>";
    }
    groups += "<group><name>" + XmlText(a->groups[g]) + "</name><buddies>" + buddies + "</buddies></group>";
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    // The counter keeps ids distinct when one account signs in again: sid-kira-1, then sid-kira-2.
    s->aimsid = "sid-" + a->login + "-" + std::to_string(next_session_++);
    const bool first = own_statuses_.find("t:" + a->login) == own_statuses_.end();
    own_statuses_["t:" + a->login];
    // Queued before the client learns the aimsid, so its first fetch returns at once with the
    // profile, the contact list and any offline messages, in that order.
    s->events.push_back(TazuEvent("myInfo", TazuPresence(a->login, a->nick, "online")));
    s->events.push_back(TazuEvent("buddylist", "<groups>" + groups + "</groups>"));
    if (first && a->login == "kira") {
      const long long now = static_cast<long long>(std::time(nullptr));
      s->events.push_back(TazuEvent("offlineIM", "<aimId>petr</aimId><message>Kira, call me back when you can.</message>"
                                                 "<timestamp>" + std::to_string(now - 7200) + "</timestamp>"));
      s->events.push_back(TazuEvent("offlineIM", "<aimId>nadia</aimId><message>Ты придёшь в субботу?</message>"
                                                 "<timestamp>" + std::to_string(now - 600) + "</timestamp>"));
    }
    tazu_sessions_[s->aimsid] = s;
  }
  changed_.notify_all();
  return TazuReply::Xml(Data("<ts>" + Now() + "</ts><aimsid>" + s->aimsid + "</aimsid><fetchBaseURL>" + FetchUrl(*s) +
                             "</fetchBaseURL><wellKnownUrls><webApi>" + tazu_http_ +
                             "</webApi></wellKnownUrls>"));
}

TazuReply TryWorld::TazuFetch(const TazuRequest& r) {
  std::unique_lock<std::mutex> g(lock_);
  std::shared_ptr<TazuSession> s = FindTazuSession(r.Param("aimsid"));
  if (!s) return TazuReply::Xml(TazuTestServer::Envelope(451, "", "Invalid session"));
  // A long poll: held until an event comes (or the session or the world
  // ends), at most ten seconds.
  changed_.wait_for(g, 10s, [&] { return stopping_ || s->ended || !s->events.empty(); });
  std::string events;
  while (!s->events.empty()) {
    events += s->events.front();
    s->events.pop_front();
  }
  // Advanced under the same lock as the draining, so two fetches of one session cannot hand out
  // the same events or the same number.
  ++s->seq;
  const std::string url = FetchUrl(*s);
  g.unlock();
  return TazuReply::Xml(Data("<ts>" + Now() + "</ts><fetchBaseURL>" + url +
                             "</fetchBaseURL><timeToNextFetch>0</timeToNextFetch><events>" + events + "</events>"));
}

TazuReply TryWorld::TazuSend(const TazuRequest& r) {
  std::shared_ptr<TazuSession> s;
  {
    std::lock_guard<std::mutex> g(lock_);
    s = FindTazuSession(r.Param("aimsid"));
  }
  if (!s) return TazuReply::Xml(TazuTestServer::Envelope(451, "", "Invalid session"));
  const std::string to = Lower(r.Decoded("t"));
  const std::string text = r.Decoded("message");
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    sent_.push_back({Network::kTazu, s->account->login, to, text});
    id = next_message_id_++;
  }
  changed_.notify_all();
  // The lock is free again here, as QueueTazuEvent takes it. The reply is queued before the status
  // change, and a fetch delivers them in that order.
  for (const Contact& c : s->account->contacts) {
    if (c.login != to || c.reply.empty()) continue;
    QueueTazuEvent(s->account->login,
                   TazuEvent("im", "<source>" + TazuPresence(c.login, c.nick, c.status) + "</source><message>" +
                                       XmlText(c.reply) + "</message><timestamp>" + Now() + "</timestamp>"));
    const bool away = c.status != "away";
    QueueTazuEvent(s->account->login,
                   TazuEvent("presence", TazuPresence(c.login, c.nick, away ? "away" : "online",
                                                      away ? "Отошла на минутку" : "")));
  }
  return TazuReply::Xml(Data("<msgId>" + std::to_string(id) + "</msgId><state>delivered</state>"));
}

TazuReply TryWorld::TazuState(const TazuRequest& r) {
  {
    std::lock_guard<std::mutex> g(lock_);
    std::shared_ptr<TazuSession> s = FindTazuSession(r.Param("aimsid"));
    // An unknown or ended session records nothing but still gets the success reply.
    if (s) own_statuses_["t:" + s->account->login].push_back(r.Decoded("view"));
  }
  changed_.notify_all();
  return TazuReply::Xml(Data());
}

TazuReply TryWorld::TazuEnd(const TazuRequest& r) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // Together with the signal below this releases a fetch that is being held for the session.
    if (std::shared_ptr<TazuSession> s = FindTazuSession(r.Param("aimsid"))) s->ended = true;
  }
  changed_.notify_all();
  return TazuReply::Xml(Data());
}

}  // namespace velkin_test
