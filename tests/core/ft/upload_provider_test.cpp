/*
 * Runs the upload provider against a local HTTPS test server and checks both what the caller gets
 * back and what the server recorded. A test builds a provider from a file and a cookie or login,
 * hands it to Upload, waits for the operation and reads its status, code or results. An upload has
 * two stages: a request to the storage path picks a host and path, then the file follows in pieces
 * of at most 51200 bytes. Replies are queued before the upload starts, since its requests run on
 * their own from then on.
 */
#include "core/ft/files_upload_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/tazu/qaro/qaro_settings.h"
#include "tests/core/ft/fs_test_support.h"
#include "tests/support/require_tool.h"

using fs_test::CodeOf;
using fs_test::N;
using fs_test::U;
using fs_test::WaitFor;
using ft::CFilesZarnetUploadProvider;
using platform::AsyncStatus;
using velkin_test::FileServiceReply;

namespace {

constexpr char kStorage[] = "/cgi-bin/files/fajaxcall";
constexpr char kPieces[] = "/upload/store";

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELKIN_SKIP_UNLESS_AVAILABLE(fx_.TlsReady(), "openssl could not make the test certificates");
  }

  // Gives the provider a cookie and tells the server to expect the same pair joined as name=value;
  // a change to one needs the same change in the other.
  std::shared_ptr<CFilesZarnetUploadProvider> Velkin(const std::string& name, const std::string& bytes) {
    auto cookie = std::make_shared<CCookie>();
    cookie->m_name = U("sid");
    cookie->m_value = U("s3cr3t");
    fx_.Server().ExpectCookie("sid=s3cr3t");
    return std::make_shared<CFilesZarnetUploadProvider>(stop_, U(name), fx_.MakeFile(name, bytes), XOBRA_ProxyInfo(),
                                                        cookie, options_);
  }
  // The same key goes to the login and to the server, as the pieces are later checked for a valid
  // signature.
  std::shared_ptr<CFilesZarnetUploadProvider> Tazu(const std::string& name, const std::string& bytes) {
    auto login = std::make_shared<XOBRA_CTazuLogin>();
    login->SetToken(U("tok"));
    login->SetSessionKey(U("session-key"));
    fx_.Server().ExpectSignature("session-key");
    return std::make_shared<CFilesZarnetUploadProvider>(stop_, U(name), fx_.MakeFile(name, bytes), XOBRA_ProxyInfo(),
                                                        login, options_);
  }
  // Blocks until the operation ends, whatever its outcome. Tests of a refused start call Upload
  // themselves, because a null operation counts as a failure here.
  platform::Ref<CFilesZarnetUploadProvider::Operation> Run(std::shared_ptr<CFilesZarnetUploadProvider> p) {
    auto op = CFilesZarnetUploadProvider::Upload(std::move(p));
    EXPECT_TRUE(op);
    if (op) WaitFor(op);
    return op;
  }
  // The storage answer naming `host` (with this server's port) and the upload path.
  std::string StorageAt(const std::string& scheme_host) {
    const std::string base = fx_.Server().HttpsBase();
    // The base ends in a slash, so the length leaves out one character: a tail of ":8443/" gives
    // ":8443", colon included.
    const std::string port = base.substr(base.rfind(':'), base.size() - base.rfind(':') - 1);
    return "[{\"host\":\"" + scheme_host + port + "\",\"url\":\"/upload/store\"}]";
  }

  fs_test::ServiceFixture fx_;
  XOBRA_EVENT stop_ = fs_test::NewStop();
  ft::FsProviderOptions options_{10000, 10};
};

// A null provider, an empty name and a null file are refused at once with a null operation, so
// callers must test the result before waiting on it.
TEST_F(UploadTest, NothingStartsWithoutFileOrName) {
  auto cookie = std::make_shared<CCookie>();
  EXPECT_FALSE(CFilesZarnetUploadProvider::Upload(nullptr));
  EXPECT_FALSE(CFilesZarnetUploadProvider::Upload(std::make_shared<CFilesZarnetUploadProvider>(
      stop_, U(""), fx_.MakeFile("a", "x"), XOBRA_ProxyInfo(), cookie)));
  EXPECT_FALSE(CFilesZarnetUploadProvider::Upload(
      std::make_shared<CFilesZarnetUploadProvider>(stop_, U("a"), nullptr, XOBRA_ProxyInfo(), cookie)));
  EXPECT_TRUE(fx_.Server().Requests().empty());
}

TEST_F(UploadTest, EmptyFileFailsBeforeAnyRequest) {
  // An empty file, unlike a missing one, still gets an operation; the failure arrives through its
  // code, and no storage is asked for.
  auto op = Run(Velkin("empty.bin", ""));
  EXPECT_EQ(CodeOf(op), ft::kFsNoFile);
  EXPECT_TRUE(fx_.Server().Requests().empty());
}

TEST_F(UploadTest, StorageChoiceFailures) {
  // In the last row the JSON is well formed, but the first element has an empty host and the
  // second has no url, so neither gives a complete target.
  struct Case {
    const char* name;
    FileServiceReply reply;
    int code;
  } cases[] = {
      {"dropped", FileServiceReply::Drop(), ft::kFsStorageRequestFailed},
      {"status 500", FileServiceReply::Http(500, "[]"), ft::kFsStorageStatus},
      {"bad json", FileServiceReply::Http(200, "[{"), ft::kFsNoStorage},
      {"no element with both", FileServiceReply::Http(200, R"([{"host":"","url":"/u"},{"host":"https://127.0.0.1"}])"),
       ft::kFsNoStorage},
  };
  for (const auto& c : cases) {
    fx_.Server().Queue(kStorage, c.reply);
    auto op = Run(Velkin("f.bin", "abc"));
    EXPECT_EQ(CodeOf(op), c.code) << c.name;
  }
  EXPECT_TRUE(fx_.Server().RequestsTo(kPieces).empty());
}

TEST_F(UploadTest, CredentialsNeverGoToPlainOrForeignStorage) {
  for (const std::string& host : {std::string("http://127.0.0.1"), std::string("https://localhost")}) {
    fx_.Server().Queue(kStorage, FileServiceReply::Http(200, StorageAt(host)));
    auto op = Run(Velkin("f.bin", "abc"));
    EXPECT_EQ(CodeOf(op), ft::kFsNoStorage) << host;
  }
  EXPECT_TRUE(fx_.Server().RequestsTo(kPieces).empty());
}

TEST_F(UploadTest, StorageElementsOfAnotherShapeAreSkipped) {
  // Dropping the first character removes the opening bracket, so the usable object becomes the
  // fourth element of the longer array, after a number, an empty host and a numeric host.
  const std::string usable = StorageAt("https://127.0.0.1");
  fx_.Server().Queue(kStorage, FileServiceReply::Http(
                                   200, R"([7,{"host":"","url":"/x"},{"host":5,"url":"/y"},)" + usable.substr(1)));
  auto op = Run(Velkin("f.bin", "abc"));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  EXPECT_EQ(fx_.Server().Uploaded(), "abc");
  auto choice = fx_.Server().RequestsTo(kStorage);
  ASSERT_EQ(choice.size(), 1u);
  EXPECT_EQ(choice[0].ParamNames(), (std::vector<std::string>{"ajax_call", "func_name", "data"}));
  // Param gives the value still percent-encoded; decoded it reads [3].
  EXPECT_EQ(choice[0].Param("data"), "%5B3%5D");
  EXPECT_EQ(choice[0].Param("func_name"), "cbChooseStorage");
  // The cookie is absent from the storage request; it first travels with the pieces, once a host
  // has been accepted.
  EXPECT_FALSE(choice[0].http.HasHeader("X-Cookie"));
}

TEST_F(UploadTest, ExactlyOnePieceAndTheLink) {
  // 51200 bytes is exactly one full piece: the range ends at 51199 because it is inclusive, and no
  // empty second piece may follow.
  const std::string bytes = fs_test::Pattern(51200);
  std::vector<double> progress;
  auto op = CFilesZarnetUploadProvider::Upload(Velkin("one piece.bin", bytes));
  op->Progress([&](const auto&, const double& p) { progress.push_back(p); });
  ASSERT_EQ(WaitFor(op), AsyncStatus::Completed) << CodeOf(op);
  auto pieces = fx_.Server().RequestsTo(kPieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].problems.empty()) << pieces[0].problems.front();
  EXPECT_EQ(pieces[0].http.Header("X-Content-Range"), "bytes 0-51199/51200");
  EXPECT_EQ(fx_.Server().Uploaded(), bytes);
  auto result = op->GetResults();
  ASSERT_TRUE(result);
  EXPECT_EQ(N(result->m_linkCode), "XyZ");
  EXPECT_EQ(N(result->m_baseUrl), fx_.Server().HttpsBase());
  EXPECT_EQ(N(result->m_link), fx_.Server().HttpsBase() + "get/XyZ/one%20piece.bin");
  EXPECT_EQ(N(result->m_answer), "ulinkcode=XyZ");
  EXPECT_EQ(progress, (std::vector<double>{100.0}));
}

TEST_F(UploadTest, VelkinPiecesKeepOrderSessionAndCookie) {
  // One byte over a full piece, so the second piece carries only offset 51200 and has a length of
  // 1.
  const std::string bytes = fs_test::Pattern(51201);
  auto op = Run(Velkin("two.bin", bytes));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  auto pieces = fx_.Server().RequestsTo(kPieces);
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& p : pieces) EXPECT_TRUE(p.problems.empty()) << p.problems.front();
  EXPECT_EQ(pieces[0].http.Header("X-Content-Range"), "bytes 0-51199/51201");
  EXPECT_EQ(pieces[1].http.Header("X-Content-Range"), "bytes 51200-51200/51201");
  EXPECT_EQ(pieces[1].http.Header("Content-Length"), "1");
  EXPECT_EQ(pieces[0].http.Header("Session-ID"), pieces[1].http.Header("Session-ID"));
  const int sid = std::stoi(pieces[0].http.Header("Session-ID"));
  EXPECT_GE(sid, 10000);
  EXPECT_LT(sid, 1010000);
  EXPECT_EQ(pieces[0].ParamNames(), (std::vector<std::string>{"upload", "swf", "upmode", "sourcehost", "fuid"}));
  EXPECT_EQ(pieces[0].Param("upmode"), "contextflash");
  EXPECT_EQ(pieces[0].Param("sourcehost"), "www.tazu.net");
  EXPECT_EQ(pieces[0].http.Header("X-Cookie"), "sid=s3cr3t");
  EXPECT_EQ(pieces[0].http.Header("Content-Disposition"), "attachment; filename=\"two.bin\"");
  EXPECT_EQ(fx_.Server().Uploaded(), bytes);
}

TEST_F(UploadTest, TazuPiecesAreSortedAndSigned) {
  auto op = Run(Tazu("t.bin", fs_test::Pattern(51201)));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  auto pieces = fx_.Server().RequestsTo(kPieces);
  ASSERT_EQ(pieces.size(), 2u);
  for (const auto& p : pieces) {
    EXPECT_TRUE(p.problems.empty()) << p.problems.front();
    EXPECT_TRUE(p.signatureSorted);
    EXPECT_TRUE(p.signatureValid);
    // The first eight names are in alphabetical order and the signature stands after them, outside
    // the sorted run.
    EXPECT_EQ(p.ParamNames(), (std::vector<std::string>{"a", "fuid", "k", "sourcehost", "swf", "ts", "upload",
                                                        "upmode", "sig_sha256"}));
    EXPECT_EQ(p.Param("a"), "tok");
    EXPECT_EQ(p.Param("k"), N(QaroDeveloperKey()));
    EXPECT_FALSE(p.http.HasHeader("X-Cookie"));
  }
}

TEST_F(UploadTest, FinalAnswers) {
  // The code runs from "ulinkcode=" to the next ampersand, and the key is matched with its case.
  // An answer without a code still completes, but with null results, so the status alone is not
  // enough.
  struct Case {
    const char* answer;
    const char* code;
  } cases[] = {{"a=1&ulinkcode=XyZ&b=2", "XyZ"}, {"ulinkcode=", nullptr}, {"ULINKCODE=XyZ", nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    fx_.Server().SetFinalAnswer(c.answer);
    auto op = Run(Velkin("f" + std::to_string(n++) + ".bin", "x"));
    ASSERT_EQ(op->Status(), AsyncStatus::Completed) << c.answer << " " << CodeOf(op);
    if (c.code) {
      ASSERT_TRUE(op->GetResults()) << c.answer;
      EXPECT_EQ(N(op->GetResults()->m_linkCode), c.code);
    } else {
      EXPECT_FALSE(op->GetResults()) << c.answer;
    }
  }
}

TEST_F(UploadTest, HostileNameArrivesEscapedAsOneHeader) {
  // The quote and the backslash are escaped and the carriage return and line feed are removed, so
  // the rest of the name stays inside the quoted value instead of starting a header.
  const std::string name = "a\"b\\c\r\nX-Evil: 1.txt";
  auto op = Run(Velkin(name, "abc"));
  ASSERT_EQ(op->Status(), AsyncStatus::Completed) << CodeOf(op);
  auto pieces = fx_.Server().RequestsTo(kPieces);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_TRUE(pieces[0].problems.empty()) << pieces[0].problems.front();
  EXPECT_EQ(pieces[0].http.Header("Content-Disposition"), "attachment; filename=\"a\\\"b\\\\cX-Evil: 1.txt\"");
  EXPECT_FALSE(pieces[0].http.HasHeader("X-Evil"));
}

TEST_F(UploadTest, PieceStatusesEndTheUpload) {
  // 206 is a success status in HTTP, yet the upload ends with an error code.
  fx_.Server().Queue(kPieces, FileServiceReply::Http(206));
  auto op = Run(Velkin("f.bin", "abc"));
  EXPECT_EQ(CodeOf(op), ft::kFsWrongHttpCode);
}

TEST_F(UploadTest, CancelStopsAtTheNextPiece) {
  auto op = CFilesZarnetUploadProvider::Upload(Velkin("three.bin", fs_test::Pattern(3 * 51200)));
  std::atomic<int> reports{0};
  op->Progress([&](const auto& o, const double&) {
    if (++reports == 1) o->Cancel();
  });
  EXPECT_EQ(WaitFor(op), AsyncStatus::Canceled);
  // A piece wrongly sent after the cancel needs time to reach the server, otherwise the count
  // below could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fx_.Server().RequestsTo(kPieces).size(), 1u);
}

}  // namespace
