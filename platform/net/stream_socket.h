// StreamSocket, DataReader and DataWriter: a TCP client socket with an
// in-place upgrade to TLS, and the reader and writer that core code attaches
// to it, in the shape of the platform's stream-socket interfaces.
//
// Every operation is asynchronous and reports exactly once through its
// platform::AsyncAction / AsyncOperation: completed, failed with an HRESULT,
// or canceled (also when canceled while it is on the wire: the socket
// operation is aborted and its late report is dropped). The sockets run on
// one network thread of the process; handlers run there and must not block.
//
// TLS verifies the peer's certificate chain against the system's trust store
// plus the CA file set with TlsSettings::SetAdditionalCaFile, and the
// certificate's name against the host name given to the upgrade (also sent
// as SNI). A failed verification fails the upgrade with CERT_E_CN_NO_MATCH
// (wrong name) or CERT_E_UNTRUSTEDROOT (any other chain fault).
//
// One socket carries one read and one write at a time from one user; writes
// from several writers are queued and never interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/string.h"
#include "platform/net/endpoint_pair.h"
#include "platform/net/network_information.h"
#include "platform/threading/async_operation.h"

namespace platform::net {

enum class SocketProtectionLevel : std::int32_t { PlainSocket = 0, Ssl = 1 };

// How a load completes: None waits for the whole count or the stream's end;
// Partial completes with whatever arrived first (at least one byte, or 0 at
// the end of the stream).
enum class InputStreamOptions : std::uint32_t { None = 0, Partial = 1, ReadAhead = 2 };

// Failure codes of the socket layer.
inline constexpr HRESULT kErrorCertNameMismatch = static_cast<HRESULT>(0x800B010Fu);  // CERT_E_CN_NO_MATCH
inline constexpr HRESULT kErrorCertUntrusted = static_cast<HRESULT>(0x800B0109u);     // CERT_E_UNTRUSTEDROOT
inline constexpr HRESULT kErrorHostNotFound = static_cast<HRESULT>(0x80072AF9u);      // WSAHOST_NOT_FOUND
inline constexpr HRESULT kErrorConnectionRefused = static_cast<HRESULT>(0x8007274Du);  // WSAECONNREFUSED
inline constexpr HRESULT kErrorConnectionReset = static_cast<HRESULT>(0x80072746u);    // WSAECONNRESET
inline constexpr HRESULT kErrorNotConnected = static_cast<HRESULT>(0x80072749u);      // WSAENOTCONN

// Process-wide TLS settings.
class TlsSettings {
 public:
  // A PEM file of CA certificates trusted in addition to the system store
  // (empty: the system store only). Applies to upgrades started afterwards.
  static void SetAdditionalCaFile(const std::string& path);
  static std::string AdditionalCaFile();
};

class StreamSocket final : public Object {
 public:
  StreamSocket();
  struct Impl;
  // A socket over a connection already made (StreamSocketListener's
  // accepted connections); only the socket layer can make an Impl.
  explicit StreamSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  // Closes the socket.
  ~StreamSocket() override;

  // Resolves the host (names through the system resolver, IPv4 first) and
  // connects to the first address that answers. `service` is the port as
  // decimal text. With Ssl the TLS handshake follows against `host`.
  Ref<AsyncAction> ConnectAsync(const Ref<HostName>& host, const String& service,
                                SocketProtectionLevel level = SocketProtectionLevel::PlainSocket);
  // Starts TLS on the connected socket; the certificate must name
  // `validation_host` (null: the host given to ConnectAsync).
  // Connects from the pair's local end (null host: any address; empty
  // service: a port the system chooses) to its remote end, which must be a
  // numeric address. Plain sockets only.
  Ref<AsyncAction> ConnectAsync(const Ref<EndpointPair>& endpoints, SocketProtectionLevel level);
  Ref<AsyncAction> UpgradeToSslAsync(SocketProtectionLevel level, const Ref<HostName>& validation_host);
  // Up to `count` bytes (see InputStreamOptions); an empty result is the
  // orderly end of the stream.
  Ref<AsyncOperation<std::vector<std::uint8_t>>> ReadAsync(std::uint32_t count, InputStreamOptions options);
  // Writes all bytes; the result is the count written.
  Ref<AsyncOperation<std::uint32_t>> WriteAsync(std::vector<std::uint8_t> bytes);
  // Closes the connection; running operations end as failed or canceled.
  void Close();

  bool IsConnected() const;
  bool IsTls() const;
  // The local port once connected (0 before).
  std::uint16_t LocalPort() const;
  // The socket's information once connected: the local and remote address
  // (null before) and ports as decimal text (empty before).
  Ref<HostName> LocalAddress() const;
  String LocalPortText() const;
  Ref<HostName> RemoteAddress() const;
  String RemotePort() const;
  String GetRuntimeClassName() const override { return String(u"Windows.Networking.Sockets.StreamSocket"); }

 private:
  std::shared_ptr<Impl> impl_;
};

// Reads from a socket into its own buffer (LoadAsync), from which the
// caller takes bytes (ReadBytes). One load at a time.
class DataReader final : public Object {
 public:
  explicit DataReader(Ref<StreamSocket> socket);

  void SetInputStreamOptions(platform::net::InputStreamOptions options) { options_ = options; }
  platform::net::InputStreamOptions GetInputStreamOptions() const { return options_; }
  // Loads up to `count` more bytes; the result is the count that arrived
  // (0: the stream has ended).
  Ref<AsyncOperation<std::uint32_t>> LoadAsync(std::uint32_t count);
  std::uint32_t UnconsumedBufferLength() const;
  // Takes `count` bytes from the buffer; throws E_BOUNDS for more than it holds.
  void ReadBytes(std::uint8_t* out, std::uint32_t count);
  std::vector<std::uint8_t> ReadBytes(std::uint32_t count);
  // Lets go of the socket, which stays usable; null when detached before.
  Ref<StreamSocket> DetachStream();
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.Streams.DataReader"); }

 private:
  struct Buffer;
  Ref<StreamSocket> socket_;
  platform::net::InputStreamOptions options_ = platform::net::InputStreamOptions::None;
  std::shared_ptr<Buffer> buffer_;
};

// Collects bytes (WriteBytes) and stores them on the socket (StoreAsync).
class DataWriter final : public Object {
 public:
  explicit DataWriter(Ref<StreamSocket> socket);

  void WriteBytes(const std::uint8_t* data, std::size_t count);
  std::uint32_t UnstoredBufferLength() const { return static_cast<std::uint32_t>(pending_.size()); }
  // Writes what was collected; the result is the count stored.
  Ref<AsyncOperation<std::uint32_t>> StoreAsync();
  Ref<StreamSocket> DetachStream();
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.Streams.DataWriter"); }

 private:
  Ref<StreamSocket> socket_;
  std::vector<std::uint8_t> pending_;
};

}  // namespace platform::net
