// A small world on the loopback servers of both networks, for a person to
// try the program with (scripts/try.sh through tests/try/velkin_try_servers)
// and for the end-to-end test of the real window: two accounts on each
// network, each signing in with its password, with a contact list of two
// groups and a few contacts; the first Velkin account also has a group chat
// and a pending authorization request, and the first account of each
// network finds offline messages waiting.
//
// The seeded peers answer: a text sent to one of them is acknowledged and
// answered at once with the peer's seeded reply, and then the peer's
// status changes (online -> away with a status text, away -> online), so
// both are seen. A text to the group chat is answered by one of its
// members. Every text the program sent (and each own status change) is
// recorded for tests, which wait for them with a bound.
//
// Servers: the Velkin balancer and Dwex server (TLS after the switch) and
// the Tazu web API (plain and HTTPS), all on 127.0.0.1 with ephemeral
// ports, certificates from a TestPki made here (its CA is what the program
// must trust). Settings() lists the program's own settings keys with the
// values that point it at these servers.
//
// Threading: the servers serve on threads of their own; the records and
// the sessions are guarded by one lock; the public calls are safe from any
// thread. The destructor releases the long polls, then stops the servers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tests/servers/tazu_test_server.h"
#include "tests/servers/test_pki.h"
#include "tests/servers/velkin_test_server.h"

namespace velkin_test {

class TryWorld {
 public:
  enum class Network { kVelkin, kTazu };

  struct Contact {
    std::string login;
    std::string nick;     // UTF-8
    int group = 0;        // index into the account's groups
    std::string status;   // "online", "away", "offline"
    std::string reply;    // the seeded answer (UTF-8); empty: the contact does not answer
  };
  struct Account {
    Network network;
    std::string login;
    std::string password;
    std::string nick;  // UTF-8
    std::vector<std::string> groups;
    std::vector<Contact> contacts;
  };
  // A text that the program sent, as the server read it (UTF-8).
  struct Sent {
    Network network;
    std::string account;
    std::string to;
    std::string text;
  };

  TryWorld();
  ~TryWorld();
  TryWorld(const TryWorld&) = delete;
  TryWorld& operator=(const TryWorld&) = delete;

  // False when the certificates could not be made (no openssl tool).
  bool Ok() const { return ok_; }
  const std::vector<Account>& Accounts() const { return accounts_; }
  const Account* FindAccount(Network network, const std::string& login) const;

  // The group chat of the first Velkin account, its name and members.
  static constexpr const char* kChatLogin = "team@chat.velkin.test";
  static constexpr const char* kChatName = "Team";

  // (settings key, value) pairs, the program's own keys: the Velkin
  // balancer, the Tazu web API's hosts, the photo service, the extra CA
  // file, and the other web services pointed at a loopback address that
  // answers nothing useful, so the program reaches no real host.
  std::vector<std::pair<std::string, std::string>> Settings() const;
  std::string CaFile() const { return pki_.CaFile(); }

  std::vector<Sent> SentTexts() const;
  // Waits until a sent text satisfies `match`.
  bool WaitForSent(const std::function<bool(const Sent&)>& match, std::chrono::milliseconds limit) const;
  // The status words the program announced for its own account on
  // `network` (Velkin: the wire numbers in decimal; Tazu: the state words).
  std::vector<std::string> OwnStatuses(Network network, const std::string& account) const;
  // Sessions of the account on line now (Velkin connections after the
  // login, Tazu sessions started and not ended).
  int SessionsOnLine(Network network, const std::string& account) const;
  bool WaitForSessions(Network network, const std::string& account, int count,
                       std::chrono::milliseconds limit) const;
  // A contact's status change pushed to the account's sessions: on the
  // Velkin connection with the next packet the program sends (a ping
  // comes at least every two seconds), on Tazu with the next event fetch.
  void ChangeStatus(Network network, const std::string& account, const std::string& contact,
                    const std::string& status, const std::string& statusText = "");

  VelkinTestServer& VelkinServer() { return *velkin_; }
  TazuTestServer& TazuServer() { return *tazu_; }

 private:
  struct VelkinLink;
  struct TazuSession;

  void ServeVelkin(VelkinServerConnection& c, const std::shared_ptr<VelkinLink>& link);
  void OnVelkinPacket(VelkinServerConnection& c, VelkinLink& link, const velkin_test::VelkinPacket& packet);
  TazuReply TazuLogin(const TazuRequest& r);
  TazuReply TazuStart(const TazuRequest& r);
  TazuReply TazuFetch(const TazuRequest& r);
  TazuReply TazuSend(const TazuRequest& r);
  TazuReply TazuState(const TazuRequest& r);
  TazuReply TazuEnd(const TazuRequest& r);
  std::shared_ptr<TazuSession> FindTazuSession(const std::string& aimsid);
  void QueueTazuEvent(const std::string& account, const std::string& event);
  std::string FetchUrl(const TazuSession& s) const;

  bool ok_ = false;
  TestPki pki_;
  std::vector<Account> accounts_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Sent> sent_;
  std::map<std::string, std::vector<std::string>> own_statuses_;  // "v:login" / "t:login"
  std::vector<std::shared_ptr<VelkinLink>> velkin_links_;
  std::map<std::string, std::shared_ptr<TazuSession>> tazu_sessions_;  // by aimsid
  int next_session_ = 1;
  std::uint32_t next_message_id_ = 100;
  // The plain base address, read by the handlers (the server object goes
  // first when the world ends, while its last handlers may still run).
  std::string tazu_http_;
  std::unique_ptr<VelkinTestServer> velkin_;
  std::unique_ptr<TazuTestServer> tazu_;
};

}  // namespace velkin_test
