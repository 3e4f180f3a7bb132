// The peer-transfer provider against real loopback peers: text framing,
// byte reads and file reads with the peer's writes split at every byte
// boundary, the error codes, ConnectToAny over several addresses, Listen
// with a system-chosen port, the idle listener, and cancellation.
#include "core/ft/ft_provider_velkin.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <future>
#include <thread>

#include "platform/text/code_page.h"
#include "tests/core/ft/peer/ft_peer_test_support.h"
#include "tests/servers/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace {

using ft::CFtProviderVelkin;
using ft_peer_test::Wait;
using platform::AsyncStatus;
using velkin_test::LoopbackConnection;
using velkin_test::LoopbackServer;

// Runs the work on the posting thread before returning, so no message loop is needed. Handlers may
// therefore run on a provider thread, which is why the tests count in atomics.
ft::RootPoster Inline() {
  return [](std::function<void()> f) {
    f();
    return true;
  };
}

// Each limit is well below the 10 s that Wait allows by default, so a provider timeout ends an
// operation before the test gives up on it. Raising one past that would leave the operation
// unfinished when its status is read.
ft::FtProviderTimeouts Short() {
  ft::FtProviderTimeouts t;
  t.connectMs = 2000;
  t.bindMs = 2000;
  t.readMs = 1500;
  t.writeMs = 1500;
  t.listenIdleMs = 300;
  return t;
}

// Returns a provider that already has its socket, or null when the connection failed, so callers
// assert on the pointer before using it. The list has a single entry, so success means this very
// port answered.
std::shared_ptr<CFtProviderVelkin> Connected(std::uint16_t port) {
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  auto op = CFtProviderVelkin::ConnectToAny(provider, {{XOBRA_CString(u"127.0.0.1"), port}});
  if (Wait(op) != AsyncStatus::Completed) return nullptr;
  return provider;
}

std::string Text(const XOBRA_CString& s) { return platform::Utf16ToUtf8(s.View()); }

// The peer's part of a read: writes `bytes` (if any), then closes or waits
// for the provider to go.
void WriteThenCloseOrWait(LoopbackConnection& c, const std::string& bytes, bool close) {
  if (!bytes.empty()) c.Write(bytes);
  if (close) {
    c.Close();
    return;
  }
  // Keeps the connection open until the provider sends something or leaves. Returning at once
  // could end the connection, and a case about silence would turn into one about an early close.
  c.ReadSome();
}

// Writes `bytes` as two pieces split at `at`, with a pause between.
void WriteSplit(LoopbackConnection& c, const std::string& bytes, std::size_t at) {
  c.Write(bytes.substr(0, at));
  // TCP keeps no message boundaries, so two writes in a row could arrive as one. The pause makes
  // it likely that the provider sees them in separate reads.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  c.Write(bytes.substr(at));
}

TEST(FtProviderVelkinTest, TextSplitAtEveryByteAndBytesAfterTheTerminatorDropped) {
  // The message is 18 characters plus the zero, 19 bytes, so the split runs from 1 to 18. Even at
  // 18 the zero opens the second write, and thus it always travels together with "junk".
  const std::string message = std::string("KWX_FT_HELLO buddy") + '\0';
  for (std::size_t at = 1; at < message.size(); ++at) {
    LoopbackServer server([&](LoopbackConnection& c) {
      WriteSplit(c, message + "junk", at);
      // Holding back "next" until the provider has answered keeps it from arriving in the same
      // read as "junk", where it would be dropped too. If leftovers were kept instead, the second
      // text would come out as "junknext".
      c.ReadSome();  // the next message only after our answer
      c.Write(std::string("next") + '\0');
      c.ReadSome();
    });
    auto provider = Connected(server.Port());
    ASSERT_TRUE(provider);
    auto read = CFtProviderVelkin::ReceiveText(provider);
    ASSERT_EQ(Wait(read), AsyncStatus::Completed) << at;
    EXPECT_EQ(Text(read->GetResults()->text), "KWX_FT_HELLO buddy");
    ASSERT_EQ(Wait(CFtProviderVelkin::SendText(provider, XOBRA_CString(u"go"))), AsyncStatus::Completed);
    read = CFtProviderVelkin::ReceiveText(provider);
    ASSERT_EQ(Wait(read), AsyncStatus::Completed) << at;
    EXPECT_EQ(Text(read->GetResults()->text), "next") << at;  // "junk" is gone
  }
}

TEST(FtProviderVelkinTest, TextLimitsAndEdges) {
  // The code is compared just for cases that end in an error and the text just for those that
  // complete, so the other field is a mere filler in each row.
  struct Case {
    const char* name;
    std::string peer;
    bool closeAfter;
    AsyncStatus status;
    std::int32_t code;
    std::string text;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, std::string peer, bool closeAfter, AsyncStatus status, std::int32_t code,
                      std::string text) {
    Case c;
    c.name = name;
    c.peer = std::move(peer);
    c.closeAfter = closeAfter;
    c.status = status;
    c.code = code;
    c.text = std::move(text);
    cases.push_back(std::move(c));
  };
  // Built by count because a zero inside a string literal would end the text when converted from a
  // plain character pointer.
  const std::string zero(1, '\0');
  // This row and the 999-byte one pin the limit from both sides: 998 characters plus the zero
  // still complete, while 1000 bytes with no zero fail as too long.
  add("1000 bytes without a 0", std::string(1000, 'a'), false, AsyncStatus::Error, ft::FtProviderError::kTextTooLong,
      "");
  add("a lone 0", zero, false, AsyncStatus::Completed, 0, "");
  add("999 bytes with the 0", std::string(998, 'b') + zero, false, AsyncStatus::Completed, 0, std::string(998, 'b'));
  add("close before the 0", "abc", true, AsyncStatus::Error, ft::FtProviderError::kRead, "");
  // Nothing is sent and nothing is closed, so the read ends through its 1500 ms timeout, with the
  // same code as a close before the zero.
  add("silence", "", false, AsyncStatus::Error, ft::FtProviderError::kRead, "");
  // Six single-byte characters come back as twelve UTF-8 bytes, two for each. The expected value
  // holds just for the code page set below.
  add("ANSI text", "\xCF\xF0\xE8\xE2\xE5\xF2" + zero, false, AsyncStatus::Completed, 0,
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  // Has to be set before the loop, because the ANSI row is converted by it. The other rows are
  // plain ASCII and read the same either way.
  platform::text::SetAnsiCodePage(1251);
  for (const Case& c : cases) {
    LoopbackServer server([&](LoopbackConnection& conn) { WriteThenCloseOrWait(conn, c.peer, c.closeAfter); });
    auto provider = Connected(server.Port());
    ASSERT_TRUE(provider);
    auto read = CFtProviderVelkin::ReceiveText(provider);
    ASSERT_EQ(Wait(read), c.status) << c.name;
    if (c.status == AsyncStatus::Error) {
      EXPECT_EQ(read->ErrorCode(), c.code) << c.name;
    } else {
      EXPECT_EQ(Text(read->GetResults()->text), c.text) << c.name;
    }
  }
  // Host and port are set, so a non-empty text would make SendText connect by itself. The empty
  // one returns null and must not leave a socket behind.
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  provider->SetHost(XOBRA_CString(u"127.0.0.1"));
  provider->SetPort(XOBRA_CString(u"1"));
  EXPECT_FALSE(CFtProviderVelkin::SendText(provider, XOBRA_CString()));  // no operation for an empty text
  EXPECT_FALSE(provider->HasSocket());
}

TEST(FtProviderVelkinTest, SendTextWritesAnsiAndOneZero) {
  auto got = std::make_shared<std::promise<std::string>>();
  LoopbackServer server([got](LoopbackConnection& c) {
    // The text is 15 characters, so 16 bytes take in exactly one closing zero. The promise hands
    // them from the server's thread to the test.
    got->set_value(c.Read(16));
    c.ReadSome();
  });
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  provider->SetHost(XOBRA_CString(u"127.0.0.1"));
  provider->SetPort(XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(std::to_string(server.Port())))));
  // No connection yet: SendText connects first.
  auto send = CFtProviderVelkin::SendText(provider, XOBRA_CString(u"KWX_FT_HELLO me"));
  ASSERT_EQ(Wait(send), AsyncStatus::Completed);
  auto future = got->get_future();
  // The wait is bounded, so bytes that never arrive fail the test here instead of blocking it in
  // get().
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::string("KWX_FT_HELLO me") + '\0');
}

TEST(FtProviderVelkinTest, ReceiveBytesCollectsSplitAnswersAndRefusesShortOnes) {
  // The pattern steps by 7 modulo 256, so all 44 bytes differ, and a lost, repeated or swapped
  // piece changes the comparison.
  const std::string answer = ft_peer_test::Pattern(44);
  for (std::size_t at = 1; at < answer.size(); ++at) {
    LoopbackServer server([&](LoopbackConnection& c) {
      WriteSplit(c, answer, at);
      c.ReadSome();
    });
    auto provider = Connected(server.Port());
    ASSERT_TRUE(provider);
    auto read = CFtProviderVelkin::ReceiveBytes(provider, 44);
    ASSERT_EQ(Wait(read), AsyncStatus::Completed) << at;
    auto& data = read->GetResults()->data;
    ASSERT_EQ(data.GetSize(), 44);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetData()), 44), answer);
  }
  LoopbackServer shortServer([&](LoopbackConnection& c) {
    // Sends 20 of the 44 bytes and closes: the receive must fail as a whole and not complete with
    // a short buffer.
    c.Write(answer.substr(0, 20));
    c.Close();
  });
  auto provider = Connected(shortServer.Port());
  ASSERT_TRUE(provider);
  auto read = CFtProviderVelkin::ReceiveBytes(provider, 44);
  ASSERT_EQ(Wait(read), AsyncStatus::Error);
  EXPECT_EQ(read->ErrorCode(), ft::FtProviderError::kRead);
  // Unlike SendText, ReceiveBytes does not connect on its own; with no socket there is no
  // operation at all.
  auto none = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  EXPECT_FALSE(CFtProviderVelkin::ReceiveBytes(none, 44));  // no connection
}

// The announced size and the bytes the peer really sends are separate fields, so they can
// disagree. The last field is what must be on disk afterwards, for failed transfers too: bytes
// received before the error stay in the file.
struct FileCase {
  const char* name;
  std::string peer;
  bool close;
  std::uint64_t size;
  AsyncStatus status;
  std::int32_t code;
  std::string inFile;
};

TEST(FtProviderVelkinTest, ReceiveFileExactOverrunEarlyCloseAndTruncation) {
  const std::string body = ft_peer_test::Pattern(1000, 3);
  const std::vector<FileCase> cases = {
      {"exact", body, false, 1000, AsyncStatus::Completed, 0, body},
      // Loads ask for a whole chunk: the overrun comes with the last one.
      {"overrun", body.substr(0, 950) + "XYZ", false, 950, AsyncStatus::Error, ft::FtProviderError::kFileOverrun,
       body.substr(0, 950)},
      {"early close", body.substr(0, 600), true, 1000, AsyncStatus::Error, ft::FtProviderError::kFileRead,
       body.substr(0, 600)},
      {"zero bytes", "", false, 0, AsyncStatus::Completed, 0, ""},
  };
  velkin_test::TempFolder folder;
  for (const FileCase& c : cases) {
    LoopbackServer server([&](LoopbackConnection& conn) {
      // The body is held back until the provider answers this greeting. Sent at once, it could
      // arrive in the same read as the text and be dropped as bytes after the terminator.
      conn.Write(std::string("hi") + '\0');
      conn.ReadSome();
      // Chunk-sized pieces and then some: the overrun arrives with the last.
      WriteThenCloseOrWait(conn, c.peer, c.close);
    });
    auto provider = Connected(server.Port());
    ASSERT_TRUE(provider);
    ASSERT_EQ(Wait(CFtProviderVelkin::ReceiveText(provider)), AsyncStatus::Completed);
    // For 950 bytes a tenth is 95, so the floor of 100 applies: nine loads take 900 bytes, and the
    // tenth asks for 100 and can find the remaining 50 together with the 3 extra ones. The floor
    // also keeps the chunk above zero for the empty file.
    provider->SetChunkSize(static_cast<std::int32_t>(std::max<std::uint64_t>(100, c.size / 10)));
    const auto path = folder.Path() / c.name;
    // With 3000 old bytes in place, a receive that overwrites without truncating would leave a
    // tail of 'o' and fail the content check, most plainly for the zero-byte case.
    ft_peer_test::WriteFile(path, std::string(3000, 'o'));  // an older, longer file
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);               // that was a program
    auto file = platform::storage::StorageFile::GetFileFromFsPath(path);
    std::atomic<int> reports{0};
    std::atomic<std::uint64_t> last{0};
    // Releases the peer to send the body.
    ASSERT_EQ(Wait(CFtProviderVelkin::SendText(provider, XOBRA_CString(u"go"))), AsyncStatus::Completed);
    auto receive = CFtProviderVelkin::ReceiveFile(provider, file, c.size);
    ASSERT_TRUE(receive);
    receive->Progress([&](const auto&, const platform::Ref<ft::ProgressData>& p) {
      ++reports;
      last = p->receivedSize;
      EXPECT_EQ(p->fileSize, c.size);
    });
    ASSERT_EQ(Wait(receive), c.status) << c.name;
    if (c.status == AsyncStatus::Error) {
      EXPECT_EQ(receive->ErrorCode(), c.code) << c.name;
    }
    EXPECT_EQ(ft_peer_test::ReadFile(path), c.inFile) << c.name;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << c.name << ": received bytes never keep an execute bit";
    // The number of reports is left open: at least one is required, and the last must equal the
    // full size. Empty and failed transfers are not held to any count.
    if (c.size > 0 && c.status == AsyncStatus::Completed) {
      EXPECT_GE(reports.load(), 1);
      EXPECT_EQ(last.load(), c.size);
    }
  }
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  EXPECT_FALSE(CFtProviderVelkin::ReceiveFile(provider, nullptr, 10));
}

// The socket is read ahead of the file's writer: with the whole body waiting
// in the socket and a writer slowed down by its progress handler (which runs
// on the writer's thread), the loads outrun the writer, pause at the bound
// and start again many times. The file must hold the bytes in order, an
// early end must come after every byte that arrived before it, and a write
// that fails part-way must end the operation while a load may still be out.
struct ReadAheadCase {
  // The announced size is the same for all rows, so just the bytes sent, the close and the file
  // limit decide how a row ends.
  const char* name;
  std::size_t sent;         // bytes the peer writes
  bool close;               // then closes
  rlim_t fileLimit;         // RLIM_INFINITY, or the most a file may grow to
  AsyncStatus status;
  std::int32_t code;
};

TEST(FtProviderVelkinTest, ReceiveFileReadsAheadOfTheWriterInOrder) {
  // At the 1000-byte chunk size set below this makes 200 chunks, enough for the loads to get ahead
  // of the slowed writer many times over.
  constexpr std::uint64_t kSize = 200000;
  const std::string body = ft_peer_test::Pattern(kSize, 5);
  const ReadAheadCase cases[] = {
      {"whole", kSize, false, RLIM_INFINITY, AsyncStatus::Completed, 0},
      {"early close", 150000, true, RLIM_INFINITY, AsyncStatus::Error, ft::FtProviderError::kFileRead},
      {"write refused", kSize, false, 64 * 1024, AsyncStatus::Error, ft::FtProviderError::kFileWrite},
  };
  velkin_test::TempFolder folder;
  for (const ReadAheadCase& c : cases) {
    LoopbackServer server(
        [&](LoopbackConnection& conn) { WriteThenCloseOrWait(conn, body.substr(0, c.sent), c.close); });
    auto provider = Connected(server.Port());
    ASSERT_TRUE(provider);
    provider->SetChunkSize(1000);
    const auto path = folder.Path() / c.name;
    ft_peer_test::WriteFile(path, "");
    auto file = platform::storage::StorageFile::GetFileFromFsPath(path);
    std::atomic<std::uint64_t> last{0};
    std::atomic<bool> ordered{true};
    // The file size limit belongs to the whole process, so the old value is saved to be put back
    // after the row.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*oldHandler)(int) = SIG_DFL;
    if (c.fileLimit != RLIM_INFINITY) {
      // A write past the limit fails with EFBIG instead of raising SIGXFSZ.
      oldHandler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = before;
      // Just the soft limit is lowered. An unprivileged process cannot raise a hard limit again,
      // so touching that one would make the restore fail.
      limit.rlim_cur = c.fileLimit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    auto receive = CFtProviderVelkin::ReceiveFile(provider, file, kSize);
    ASSERT_TRUE(receive);
    receive->Progress([&](const auto&, const platform::Ref<ft::ProgressData>& p) {
      // Sizes must strictly grow: a repeated or smaller value counts as disorder, and so does a
      // first report of 0.
      if (p->receivedSize <= last.load()) ordered = false;
      last = p->receivedSize;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    // The status is kept in a variable so that the limit is put back before any assertion on it
    // can leave the test early.
    const AsyncStatus status = Wait(receive);
    if (c.fileLimit != RLIM_INFINITY) {
      // The limit goes back before the signal handler. In the reverse order a write in between
      // could still raise SIGXFSZ with its default action and end the process.
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
      std::signal(SIGXFSZ, oldHandler);
    }
    ASSERT_EQ(status, c.status) << c.name;
    if (c.status == AsyncStatus::Error) EXPECT_EQ(receive->ErrorCode(), c.code) << c.name;
    EXPECT_TRUE(ordered.load()) << c.name;
    const std::string inFile = ft_peer_test::ReadFile(path);
    if (c.fileLimit == RLIM_INFINITY) {
      // For the early close this means all 150000 bytes that came before the end are on disk and
      // were reported, even though the operation failed.
      EXPECT_EQ(inFile.size(), c.sent) << c.name;
      // Compared as a boolean so that a mismatch does not print up to 200000 bytes of content.
      EXPECT_TRUE(inFile == body.substr(0, c.sent)) << c.name << ": the bytes are not the peer's, in order";
      EXPECT_EQ(last.load(), c.sent) << c.name;
    } else {
      // The exact length is left open: 65536 is not a multiple of the 1000-byte chunk, so the test
      // asks just that the file stays within the limit and holds an unbroken beginning of the
      // body.
      EXPECT_LE(inFile.size(), c.fileLimit) << c.name;
      EXPECT_TRUE(inFile == body.substr(0, inFile.size())) << c.name;
    }
  }
}

TEST(FtProviderVelkinTest, ConnectToAnyTakesTheFirstThatAnswers) {
  LoopbackServer third([](LoopbackConnection& c) { c.ReadSome(); });
  // Nobody listens on these two ports, so the provider has to get past two failed addresses before
  // it reaches the one that answers.
  const std::uint16_t closed1 = LoopbackServer::UnusedPort();
  const std::uint16_t closed2 = LoopbackServer::UnusedPort();
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  ft::FtAddressList list = {{XOBRA_CString(u"127.0.0.1"), closed1},
                            {XOBRA_CString(u"127.0.0.1"), closed2},
                            {XOBRA_CString(u"127.0.0.1"), third.Port()}};
  auto op = CFtProviderVelkin::ConnectToAny(provider, list);
  ASSERT_EQ(Wait(op), AsyncStatus::Completed);
  auto result = op->GetResults();
  EXPECT_EQ(result->provider, provider);
  EXPECT_EQ(Text(result->port), std::to_string(third.Port()));
  // Host and port were never set on this provider; they are taken from the address that answered.
  EXPECT_EQ(Text(provider->GetHost()), "127.0.0.1");
  EXPECT_EQ(Text(provider->GetPort()), std::to_string(third.Port()));
  EXPECT_TRUE(provider->HasSocket());
  // A second ConnectToAny finds the socket.
  auto again = CFtProviderVelkin::ConnectToAny(provider, list);
  ASSERT_EQ(Wait(again), AsyncStatus::Error);
  // A provider that already has a socket still gets an operation, which then fails with a state
  // error. That differs from the empty list at the end of this test, which gives null.
  EXPECT_EQ(again->ErrorCode(), ft::FtProviderError::kState);

  auto none = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  auto failed = CFtProviderVelkin::ConnectToAny(none, {{XOBRA_CString(u"127.0.0.1"), closed1}});
  ASSERT_EQ(Wait(failed), AsyncStatus::Error);
  // When no entry answers, the result is one error for the whole list, and the provider is left
  // without a socket.
  EXPECT_EQ(failed->ErrorCode(), ft::FtProviderError::kNoAddress);
  EXPECT_FALSE(none->HasSocket());
  EXPECT_FALSE(CFtProviderVelkin::ConnectToAny(none, {}));
}

TEST(FtProviderVelkinTest, ListenTakesOnePeerAndAnIdleListenerCloses) {
  auto provider = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  provider->SetHost(XOBRA_CString(u"127.0.0.1"));
  std::atomic<int> calls{0};
  // No port is set, so the system picks one. It must be readable from the result and from the
  // provider once the operation completes, as the peer needs it to connect.
  auto listen = CFtProviderVelkin::Listen(provider, [&](const std::shared_ptr<CFtProviderVelkin>&) { ++calls; });
  ASSERT_EQ(Wait(listen), AsyncStatus::Completed);
  const std::string port = Text(listen->GetResults()->port);
  ASSERT_FALSE(port.empty());
  EXPECT_NE(port, "0");
  EXPECT_EQ(Text(provider->GetPort()), port);
  EXPECT_EQ(listen->GetResults()->provider, provider);

  // A peer connects: the callback runs once and the listener is gone.
  auto peer = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  auto connect = CFtProviderVelkin::ConnectToAny(
      peer, {{XOBRA_CString(u"127.0.0.1"), static_cast<std::int32_t>(std::stoi(port))}});
  ASSERT_EQ(Wait(connect), AsyncStatus::Completed);
  // The connecting side can finish before the listening side has run its callback on another
  // thread, so the count is polled for up to 200 times 10 ms, about 2 s.
  for (int i = 0; i < 200 && calls.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_TRUE(provider->HasSocket());
  // The listener serves one peer: once that connection is taken, the provider keeps the socket and
  // gives up listening.
  EXPECT_FALSE(provider->HasListener());
  // The accepted connection carries texts.
  ASSERT_EQ(Wait(CFtProviderVelkin::SendText(peer, XOBRA_CString(u"ping"))), AsyncStatus::Completed);
  auto read = CFtProviderVelkin::ReceiveText(provider);
  ASSERT_EQ(Wait(read), AsyncStatus::Completed);
  EXPECT_EQ(Text(read->GetResults()->text), "ping");

  // Nobody connects: after the idle time the listener no longer answers.
  auto idle = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  idle->SetHost(XOBRA_CString(u"127.0.0.1"));
  std::atomic<int> idleCalls{0};
  auto idleListen = CFtProviderVelkin::Listen(idle, [&](const auto&) { ++idleCalls; });
  ASSERT_EQ(Wait(idleListen), AsyncStatus::Completed);
  const int idlePort = std::stoi(Text(idle->GetPort()));
  // Twice the 300 ms idle time, which leaves room for a slow timer before the late peer tries the
  // port.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  auto late = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  auto lateConnect = CFtProviderVelkin::ConnectToAny(late, {{XOBRA_CString(u"127.0.0.1"), idlePort}});
  EXPECT_EQ(Wait(lateConnect), AsyncStatus::Error);
  // Closing for idleness must not be reported as a peer: the callback stays uncalled.
  EXPECT_EQ(idleCalls.load(), 0);

  auto noHost = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  // Without a host there is no address to bind, so no operation is made.
  EXPECT_FALSE(CFtProviderVelkin::Listen(noHost, nullptr));
  // A port in use fails with -8.
  auto taken = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  taken->SetHost(XOBRA_CString(u"127.0.0.1"));
  taken->SetPort(XOBRA_CString(std::u16string_view(platform::Utf8ToUtf16(port))));
  auto other = std::make_shared<CFtProviderVelkin>(Inline(), Short());
  other->SetHost(XOBRA_CString(u"127.0.0.1"));
  auto first = CFtProviderVelkin::Listen(other, nullptr);
  ASSERT_EQ(Wait(first), AsyncStatus::Completed);
  // The port comes from a listener that is already up. It closes after 300 ms with no peer, so the
  // second Listen has to follow without delay or the port would be free again.
  taken->SetPort(other->GetPort());
  auto second = CFtProviderVelkin::Listen(taken, nullptr);
  ASSERT_EQ(Wait(second), AsyncStatus::Error);
  EXPECT_EQ(second->ErrorCode(), ft::FtProviderError::kListen);
}

TEST(FtProviderVelkinTest, CancelDuringALoadEndsCanceledAtOnce) {
  // The peer never writes, so without the cancel the read would end through its 1500 ms timeout.
  // Both the 1000 ms wait and the 500 ms bound lie below that, so a timeout cannot pass for a
  // cancel.
  LoopbackServer server([](LoopbackConnection& c) { c.ReadSome(); });
  auto provider = Connected(server.Port());
  ASSERT_TRUE(provider);
  platform::cancellation_token_source source;
  auto read = CFtProviderVelkin::ReceiveText(provider, source.get_token());
  // Lets the read get under way, so that the token interrupts a pending load.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto start = std::chrono::steady_clock::now();
  source.cancel();
  ASSERT_EQ(Wait(read, 1000), AsyncStatus::Canceled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // Cancelling the operation itself works the same.
  auto bytes = CFtProviderVelkin::ReceiveBytes(provider, 10);
  // ReceiveBytes gives null without a connection, so this call relies on the socket outliving the
  // cancelled read above.
  bytes->Cancel();
  EXPECT_EQ(Wait(bytes, 1000), AsyncStatus::Canceled);
}

}  // namespace
