/*
 * Keeps one process-wide client version text behind a mutex, so threads may store and read it
 * concurrently.
 */
#include "vexa/api/library_version.h"

#include <mutex>

namespace voip {

namespace {
std::mutex g_lock;
std::string g_clientVersion;
}  // namespace

const char* LibraryVersionText() {
  static const char kVersion[] = "voip winrt release version:1.6.4.77\" date:\"\"Mar  6 2014\"\" \" \"00:14:53\"";
  return kVersion;
}

void StoreClientVersion(const char* version) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_clientVersion = version != nullptr ? version : "";
}

std::string StoredClientVersion() {
  std::lock_guard<std::mutex> guard(g_lock);
  // Copied before the guard unlocks, so a later store cannot alter the caller's text.
  return g_clientVersion;
}

}  // namespace voip
