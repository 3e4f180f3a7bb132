#include "platform/net/tls_trust.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/net/stream_socket.h"

namespace platform::net {

namespace {

// The additional file is small (a few certificates), so it is read whole on
// every use: a rewrite within one timestamp tick is still seen.
struct TrustKey {
  std::string path;
  bool exists = false;
  std::string content;

  bool operator==(const TrustKey&) const = default;
};

TrustKey KeyOf(const std::string& path) {
  TrustKey key;
  key.path = path;
  if (path.empty()) return key;
  std::ifstream in(path, std::ios::binary);
  if (!in) return key;
  key.exists = true;
  key.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return key;
}

X509_STORE* BuildStore(const TrustKey& key) {
  X509_STORE* store = X509_STORE_new();
  if (!store) return nullptr;
  // A missing system bundle or an unreadable extra file leaves fewer roots,
  // so verification fails later with "untrusted"; nothing to report here.
  X509_STORE_set_default_paths(store);
  if (key.exists && !key.content.empty()) {
    // The certificates come from the bytes the key holds, so the store is
    // exactly what the key says even if the file changes meanwhile.
    BIO* bio = BIO_new_mem_buf(key.content.data(), static_cast<int>(key.content.size()));
    if (bio) {
      // The same reading as a file lookup: every certificate and CRL.
      STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
      for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509) X509_STORE_add_cert(store, info->x509);
        if (info->crl) X509_STORE_add_crl(store, info->crl);
      }
      if (infos) sk_X509_INFO_pop_free(infos, X509_INFO_free);
      ERR_clear_error();
      BIO_free(bio);
    }
  }
  return store;
}

std::mutex g_lock;
TrustKey g_key;
X509_STORE* g_store = nullptr;  // held for the life of the process
std::uint64_t g_generation = 0;

}  // namespace

X509_STORE* AcquireTrustStore(std::uint64_t* generation) {
  const TrustKey key = KeyOf(TlsSettings::AdditionalCaFile());
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_store || !(key == g_key)) {
    X509_STORE* fresh = BuildStore(key);
    if (!fresh) return nullptr;
    if (g_store) X509_STORE_free(g_store);
    g_store = fresh;
    g_key = key;
    ++g_generation;
  }
  if (generation) *generation = g_generation;
  X509_STORE_up_ref(g_store);
  return g_store;
}

}  // namespace platform::net
