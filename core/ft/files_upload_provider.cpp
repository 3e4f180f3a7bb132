/*
 * Splits a local file into consecutive POST requests and turns the answer to the last one into a
 * download link. Upload validates its input and starts Run as an operation. Run opens the stream,
 * has ChooseStorage fill m_uploadAddress, draws m_sessionId, and only then calls SendPiece in a
 * loop. The stream's position is the cursor between pieces, and SendPiece updates
 * m_bytesRemaining, which drives both the progress and the end of the loop. These fields belong to
 * the one upload in progress, so two uploads on the same provider must not overlap.
 */
#include "core/ft/files_upload_provider.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ft/fs_errors.h"
#include "core/ft/fs_operations.h"
#include "core/ft/fs_parsers.h"
#include "core/ft/fs_settings.h"
#include "core/ft/http_async_file_loader.h"
#include "core/net/http_data_loader.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/tazu/qaro/qaro_encoding.h"
#include "platform/core/exception.h"
#include "platform/threading/thread_pool.h"

namespace ft {

namespace {

XOBRA_CString Decimal(std::uint64_t value) { return XOBRA_CString(std::to_string(value).c_str()); }

}  // namespace

// Four draws from the random device go through a seed_seq, so the generator's large state is not
// seeded from a single 32-bit value. The download provider's constructor uses this function too.
std::mt19937 FsNewRandom() {
  std::random_device device;
  std::seed_seq seeds{device(), device(), device(), device()};
  return std::mt19937(seeds);
}

// Leaves m_login null, which sends SendPiece down its cookie branch; with a null cookie as well,
// pieces go out with neither form of credentials.
CFilesZarnetUploadProvider::CFilesZarnetUploadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& fileName,
                                                       platform::Ref<platform::storage::StorageFile> file,
                                                       XOBRA_ProxyInfo proxy, std::shared_ptr<CCookie> cookie,
                                                       FsProviderOptions options)
    : m_proxy(std::move(proxy)),
      m_file(std::move(file)),
      m_fileName(fileName),
      m_stopEvent(std::move(stopEvent)),
      m_cookie(std::move(cookie)),
      m_options(options),
      m_random(FsNewRandom()) {}

// Leaves m_cookie null; a non-null m_login makes SendPiece sign every piece.
CFilesZarnetUploadProvider::CFilesZarnetUploadProvider(XOBRA_EVENT stopEvent, const XOBRA_CString& fileName,
                                                       platform::Ref<platform::storage::StorageFile> file,
                                                       XOBRA_ProxyInfo proxy, std::shared_ptr<XOBRA_CTazuLogin> login,
                                                       FsProviderOptions options)
    : m_proxy(std::move(proxy)),
      m_file(std::move(file)),
      m_fileName(fileName),
      m_stopEvent(std::move(stopEvent)),
      m_login(std::move(login)),
      m_options(options),
      m_random(FsNewRandom()) {}

CFilesZarnetUploadProvider::~CFilesZarnetUploadProvider() = default;

// The offset is added after the draw, so ids run from 10000 to 1009999 and have at least five
// digits.
XOBRA_CString CFilesZarnetUploadProvider::DrawId() {
  return Decimal(std::uniform_int_distribution<std::uint32_t>(0, 999999)(m_random) + 10000);
}

platform::Ref<CFilesZarnetUploadProvider::Operation> CFilesZarnetUploadProvider::Upload(
    std::shared_ptr<CFilesZarnetUploadProvider> provider) {
  if (!provider || provider->m_fileName.IsEmpty() || !provider->m_file) return nullptr;
  provider->m_fileName = XOBRA_CPathParts(provider->m_fileName).m_name;
  auto op = Operation::Create();
  // The lambda holds the operation as well as the provider, because Run reports progress through
  // it.
  FsRunOperation(op, [provider, op](platform::cancellation_token token) { return provider->Run(op, token); });
  return op;
}

platform::Ref<FileUploadResult> CFilesZarnetUploadProvider::Run(const platform::Ref<Operation>& op,
                                                                const platform::cancellation_token& token) {
  auto checkCancel = [&] {
    if (token.is_canceled()) throw platform::OperationCanceledException();
  };
  checkCancel();
  try {
    m_stream = m_file->Open(platform::storage::FileAccessMode::Read);
  } catch (const platform::Exception&) {
    FsFail(kFsNoFile);
  }
  if (!m_stream) FsFail(kFsNoFile);
  const std::uint64_t size = m_stream->Size();
  // An empty file has to stop here: the progress formula divides by size, and SendPiece would have
  // no bytes to send.
  if (size == 0) FsFail(kFsNoFile);

  checkCancel();
  ChooseStorage(size, token);
  // Drawn once before the loop, so that every piece carries the same Session-ID.
  m_sessionId = DrawId();
  m_stream->Seek(0);

  platform::Ref<FileUploadResult> last;
  for (;;) {
    checkCancel();
    // Each answer replaces the one before, so only the last piece's answer is searched for the
    // link code.
    last = SendPiece(size, token);
    // With 51200-byte pieces of a 120000-byte file, the first leaves 68800 bytes, which reports
    // about 42.7 percent.
    op->ReportProgress(static_cast<double>(size - m_bytesRemaining) / static_cast<double>(size) * 100.0);
    // Checked before the exit test, so a cancel that arrives during the last piece still ends as
    // cancelled and not with a link.
    checkCancel();
    if (m_bytesRemaining == 0) break;
  }

  if (!last || last->m_answer.IsEmpty()) return nullptr;
  std::optional<XOBRA_CString> code = FsParseUploadLinkCode(last->m_answer);
  if (!code) return nullptr;
  const XOBRA_CString base = FsServiceBaseUrl();
  last->m_linkCode = *code;
  last->m_baseUrl = base;
  XOBRA_CString link = base;
  link += u"get/";
  link += *code;
  link += u"/";
  const std::string name = QaroUtf8(XOBRA_CString(m_file->Name().View()));
  link += XOBRA_CString(PercentEncodeUtf8(name).c_str());
  last->m_link = link;
  return last;
}

void CFilesZarnetUploadProvider::ChooseStorage(std::uint64_t size, const platform::cancellation_token& token) {
  XOBRA_CString url = FsServiceBaseUrl();
  url += u"cgi-bin/files/fajaxcall";
  XOBRA_CHttpDataLoader loader(url, m_proxy, XOBRA_CHttpDataLoader::kGet, FsIsHttps(url));
  loader.SetReceiveTimeout(m_options.waitMs);
  loader.SetSendTimeout(m_options.waitMs);
  loader.SetMaxBodyBytes(kFsMaxAnswerBytes);
  loader.AddParam("ajax_call", "1");
  loader.AddParam("func_name", "cbChooseStorage");
  // The brackets are written already percent-encoded: a size of 120000 is sent as %5B120000%5D,
  // which stands for [120000].
  loader.AddParam("data", "%5B" + std::to_string(size) + "%5D");
  if (loader.Execute(m_stopEvent) != 0) {
    // Cancellation is tested before the error code is chosen, so a request that fails after a
    // cancel is not reported as -3.
    if (token.is_canceled()) throw platform::OperationCanceledException();
    FsFail(kFsStorageRequestFailed);
  }
  if (token.is_canceled()) throw platform::OperationCanceledException();
  if (!(loader.GetResponseCode() == u"200")) FsFail(kFsStorageStatus);
  XOBRA_CString address;
  if (!FsParseStorageChoice(loader.GetResponseString(), &address)) FsFail(kFsNoStorage);
  // The account's credentials go only to an HTTPS host of the service.
  if (!FsIsTrustedStorageAddress(address, FsStorageDomain())) FsFail(kFsNoStorage);
  // Stored only once the address has passed both checks above, since SendPiece posts to it without
  // checking again.
  m_uploadAddress = address;
}

platform::Ref<FileUploadResult> CFilesZarnetUploadProvider::SendPiece(std::uint64_t size,
                                                                      const platform::cancellation_token& token) {
  // Clamped to the size taken at the start, so the unsigned subtraction below cannot wrap around.
  const std::uint64_t position = std::min(m_stream->Position(), size);
  m_bytesRemaining = size - position;
  if (m_bytesRemaining == 0) return nullptr;
  const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(kFsPieceBytes, m_bytesRemaining));
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(want);
  std::uint32_t got = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the piece is full or a
  // read gives nothing.
  while (got < want) {
    const std::uint32_t n = m_stream->Read(buffer->data() + got, want - got);
    if (n == 0) break;
    got += n;
  }
  // A file that shrank under the upload cannot be finished.
  if (got == 0) FsFail(kFsNoFile);
  // The buffer must be exactly as long as the range and Content-Length headers announce.
  buffer->resize(got);
  const std::uint64_t after = std::min(m_stream->Position(), size);
  m_bytesRemaining = size - after;
  // The range comes from the bytes really read, and its end is inclusive. For the third piece of a
  // 120000-byte file, got is 17600 and nothing remains, so start is 102400, end is 119999 and the
  // header reads "bytes 102400-119999/120000".
  const std::uint64_t start = size - m_bytesRemaining - got;
  const std::uint64_t end = start + got - 1;

  auto loader = std::make_shared<XOBRA_CHttpAsyncFileLoader>(m_uploadAddress, m_proxy, XOBRA_CHttpDataLoader::kPost,
                                                             false);
  loader->SetWaitTimeoutMs(m_options.waitMs);
  loader->SetMaxBodyBytes(kFsMaxAnswerBytes);
  QaroParams params;
  params.emplace_back("upload", "1");
  params.emplace_back("swf", "1");
  params.emplace_back("upmode", "contextflash");
  params.emplace_back("sourcehost", QaroUtf8(FsSourceHost()));
  params.emplace_back("fuid", QaroUtf8(DrawId()));
  if (m_login) {
    XOBRA_CString ts;
    m_login->GetServerTimeText(ts);
    params.emplace_back("k", QaroUtf8(FsDeveloperKey()));
    params.emplace_back("a", QaroUtf8(m_login->GetToken()));
    params.emplace_back("ts", QaroUtf8(ts));
    // The signature is computed over the parameters ordered by name, then value: a, fuid, k,
    // sourcehost, swf, ts, upload, upmode. A parameter added after this sort would break that
    // order.
    std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    });
    const std::string signature = QaroSignRequest(QaroUtf8(m_uploadAddress), QaroJoinParams(params),
                                                  QaroUtf8(m_login->GetSessionKey()), true);
    // Appended after signing, because the signature cannot cover itself.
    params.emplace_back("sig_sha256", signature);
  } else if (m_cookie) {
    loader->SetHeader(u"X-Cookie", m_cookie->GetNameValue());
  }
  for (const auto& p : params) loader->AddParam(p);

  XOBRA_CString disposition = u"attachment; filename=\"";
  disposition += FsEscapeQuotedName(XOBRA_CString(m_file->Name().View()));
  disposition += u"\"";
  loader->SetHeader(u"Content-Disposition", disposition);
  loader->SetHeader(u"Content-Type", XOBRA_CString(u"application/octet-stream"));
  loader->SetHeader(u"Session-ID", m_sessionId);
  XOBRA_CString range = u"bytes ";
  range += Decimal(start);
  range += u"-";
  range += Decimal(end);
  range += u"/";
  range += Decimal(size);
  loader->SetHeader(u"X-Content-Range", range);
  loader->SetHeader(u"Content-Length", Decimal(got));
  // m_bytesRemaining already counts this piece as sent, but Run reports progress only after this
  // returns. An exception from here ends the upload; no piece is retried.
  return loader->RunUploadPiece(m_stopEvent, buffer, token);
}

}  // namespace ft
