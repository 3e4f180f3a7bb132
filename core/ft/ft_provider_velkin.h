// ft::CFtProviderVelkin: one TCP connection of a peer-to-peer file transfer
// with another client of the own network, and the seven asynchronous
// operations on it: Listen (wait for one peer on a local address),
// ConnectToAny (the first address of a list that answers), SendText /
// ReceiveText (texts ended by one byte 0, in the ANSI code page), SendBuffer
// / ReceiveBytes (raw bytes) and ReceiveFile (a file of known size into a
// storage file, with progress). The provider knows nothing of contacts or
// offers; the session chains the steps.
//
// Every entry takes the provider by shared pointer (each step holds it, so
// it lives until the operation ends) and returns an asynchronous operation,
// or null when its precondition fails (nothing is started). An operation
// ends completed, failed with one of the codes below as its error code, or
// canceled: by the caller's token or by Cancel on the operation, at once,
// also while a load or store waits.
//
//   -2 a store failed, timed out or left bytes unstored (SendText, SendBuffer)
//   -3 a text or byte read failed, timed out or the peer closed early
//   -4 the loads of one text reached 1000 bytes
//   -5 the provider is in the wrong state for the operation
//   -6 more file bytes arrived than the file's size
//   -7 the storage file took fewer bytes than given
//   -8 the listener could not be made or bound
//  -10 ConnectToAny: no address answered
//  -11 a file-data read failed, timed out or the peer closed early
//  -12 / -13 a load / store timed out (reported inside as -3/-11 and -2)
//
// Sound where the design was not: ReceiveBytes collects its count across
// partial arrivals within one read time-out (a close before gives -3);
// ReceiveFile leaves the target exactly as long as what was received (an
// older, longer file loses its tail), completes a file of size 0 at once,
// and never writes past the offered size; a listener takes one connection
// only (later ones are closed). Close ends the listener and the connection
// (the session closes the losers of a race).
//
// Threading: the steps run on the network thread and pool threads (file
// writes on pool threads); the accepted connection and the idle-listen
// time-out are handed to the root thread through the poster, and the
// connection callback runs there. Members are guarded by one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/ft/file_transfer_session.h"
#include "core/ft/ft_provider_results.h"
#include "core/ft/transfer_records.h"
#include "platform/net/stream_socket.h"
#include "platform/net/stream_socket_listener.h"
#include "platform/storage/storage_file.h"
#include "platform/threading/async_operation.h"
#include "platform/threading/cancellation.h"
#include "platform/threading/thread_pool_timer.h"

namespace ft {

namespace FtProviderError {
inline constexpr std::int32_t kStore = -2;
inline constexpr std::int32_t kRead = -3;
inline constexpr std::int32_t kTextTooLong = -4;
inline constexpr std::int32_t kState = -5;
inline constexpr std::int32_t kFileOverrun = -6;
inline constexpr std::int32_t kFileWrite = -7;
inline constexpr std::int32_t kListen = -8;
inline constexpr std::int32_t kNoAddress = -10;
inline constexpr std::int32_t kFileRead = -11;
inline constexpr std::int32_t kLoadTimeout = -12;
inline constexpr std::int32_t kStoreTimeout = -13;
}  // namespace FtProviderError

// Time lengths of a provider, in milliseconds.
struct FtProviderTimeouts {
  std::uint32_t connectMs = 3000;
  std::uint32_t bindMs = 3000;
  std::uint32_t writeMs = 30000;
  std::uint32_t readMs = 30000;
  // A listener that sees no peer within this long is closed.
  std::uint32_t listenIdleMs = 40000;
};

// A text longer than this (terminator included) is refused by ReceiveText.
inline constexpr std::uint32_t kFtMaxTextLoads = 1000;
// Bytes per text load.
inline constexpr std::uint32_t kFtTextLoad = 100;

class CFtProviderVelkin : public std::enable_shared_from_this<CFtProviderVelkin> {
 public:
  using Ptr = std::shared_ptr<CFtProviderVelkin>;
  using ConnectOperation = platform::AsyncOperation<platform::Ref<FtProviderConnectResult>>;
  using ResultOperation = platform::AsyncOperation<platform::Ref<FtProviderVelkinResult>>;
  using FileOperation =
      platform::AsyncOperationWithProgress<platform::Ref<FtProviderFileResult>, platform::Ref<ProgressData>>;
  using ConnectionCallback = std::function<void(const Ptr&)>;
  using Token = platform::cancellation_token;

  // `post` hands work to the root thread (the engine's poster).
  explicit CFtProviderVelkin(RootPoster post, FtProviderTimeouts timeouts = {});
  ~CFtProviderVelkin();
  CFtProviderVelkin(const CFtProviderVelkin&) = delete;
  CFtProviderVelkin& operator=(const CFtProviderVelkin&) = delete;

  // Binds to (host, port) and waits for one peer; completes once bound
  // with (host, bound port, this provider); `onConnection` runs on the
  // root thread when the peer has connected. Null without a host.
  static platform::Ref<ConnectOperation> Listen(const Ptr& self, ConnectionCallback onConnection,
                                                Token token = Token::none());
  // Tries the addresses in order, each within the connect time-out. Null
  // for an empty list.
  static platform::Ref<ConnectOperation> ConnectToAny(const Ptr& self, FtAddressList addresses,
                                                      Token token = Token::none());
  // Connects to (host, port) first when there is no connection. Null
  // without host, port or text.
  static platform::Ref<ResultOperation> SendText(const Ptr& self, const XOBRA_CString& text,
                                                 Token token = Token::none());
  static platform::Ref<ResultOperation> ReceiveText(const Ptr& self, Token token = Token::none());
  // Null without a connection or bytes.
  static platform::Ref<ResultOperation> SendBuffer(const Ptr& self, std::shared_ptr<XOBRA_CReaderWriter> buffer,
                                                   Token token = Token::none());
  // Exactly `count` bytes. Null without a connection.
  static platform::Ref<ResultOperation> ReceiveBytes(const Ptr& self, std::uint32_t count,
                                                     Token token = Token::none());
  // `size` bytes into `file` (opened for reading and writing), progress
  // after every load of the chunk size. Null without a file.
  static platform::Ref<FileOperation> ReceiveFile(const Ptr& self, platform::Ref<platform::storage::StorageFile> file,
                                                  std::uint64_t size, Token token = Token::none());

  // Closes the listener and the connection; later operations fail.
  void Close();

  XOBRA_CString GetHost() const;
  void SetHost(const XOBRA_CString& host);
  XOBRA_CString GetPort() const;
  void SetPort(const XOBRA_CString& port);
  std::int32_t GetChunkSize() const;
  void SetChunkSize(std::int32_t size);
  bool HasSocket() const;
  bool HasListener() const;
  const FtProviderTimeouts& GetTimeouts() const { return m_timeouts; }

 private:
  struct TextRead;
  struct FileRead;

  platform::Ref<platform::net::StreamSocket> Socket() const;
  platform::Ref<platform::net::DataReader> Reader(bool create);
  platform::Ref<platform::net::DataWriter> Writer(bool create);
  void OnAccepted(const platform::Ref<platform::net::StreamSocket>& socket, const ConnectionCallback& callback);
  void OnListenIdle();
  static void ConnectAttempt(const Ptr& self, std::shared_ptr<FtAddressList> list, std::size_t index,
                             platform::Ref<ConnectOperation> op, Token token);
  static void SendPending(const Ptr& self, platform::Ref<ResultOperation> op, Token token);
  static void ConnectThen(const Ptr& self, platform::Ref<ResultOperation> op, Token token,
                          std::function<void()> next);
  static void TextLoad(const Ptr& self, std::shared_ptr<TextRead> state);
  static void FileLoad(const Ptr& self, std::shared_ptr<FileRead> state);
  static void FileDrain(const Ptr& self, std::shared_ptr<FileRead> state);

  RootPoster m_post;
  FtProviderTimeouts m_timeouts;
  mutable std::mutex m_lock;
  XOBRA_CString m_host;
  XOBRA_CString m_port;
  std::int32_t m_chunkSize = 100;
  platform::Ref<platform::net::StreamSocket> m_socket;
  platform::Ref<platform::net::StreamSocketListener> m_listener;
  platform::Ref<platform::threading::ThreadPoolTimer> m_idleTimer;
  platform::Ref<platform::net::DataWriter> m_writer;
  platform::Ref<platform::net::DataReader> m_reader;
  bool m_closed = false;
};

// Collects one text from successive loads: bytes up to and including the
// first 0 are kept, bytes after it in the same load dropped; the loads of
// one text may bring at most 999 bytes. Shared by ReceiveText and its fuzz
// target.
class FtTextCollector {
 public:
  enum class Step { More, Done, TooLong };
  // One load's bytes.
  Step Add(const std::uint8_t* data, std::size_t size);
  // The text (ANSI code page) once Done.
  const XOBRA_CString& Text() const { return m_text; }

 private:
  std::vector<std::uint8_t> m_collected;
  std::size_t m_total = 0;
  XOBRA_CString m_text;
};

}  // namespace ft
