/*
 * Fills the deployment settings from the local store over built-in defaults, then seeds a
 * transport's parameters from them. Each value read replaces its default only if it is usable. The
 * relay key has no fixed default: it is unprotected from the store, or drawn at random and saved,
 * or drawn for this process when reading the store throws.
 */
#include "vexa/transport/transport_params.h"

#include <cstdio>
#include <ctime>
#include <new>
#include <random>

#include "platform/core/string.h"
#include "platform/security/cryptographic_buffer.h"
#include "platform/security/data_protection.h"
#include "platform/storage/application_data.h"

namespace vexa::transport {

namespace {

using platform::String;

void ReadText(const platform::storage::ApplicationDataContainerSettings& values, const char16_t* key,
              std::string* out) {
  // A missing or empty value leaves the default in place, so storing an empty text cannot clear
  // one.
  if (std::optional<String> v = values.GetString(String(key)); v && !v->IsEmpty()) {
    *out = platform::Utf16ToUtf8(v->View());
  }
}

// The relay key: 16 protected bytes in the store, made on first use.
void ReadRelayKey(platform::storage::ApplicationDataContainerSettings& values, std::array<std::uint8_t, 16>* key) {
  using platform::security::DataProtection;
  if (std::optional<std::vector<std::uint8_t>> stored = values.GetBytes(String(kRelayKeyKey))) {
    DataProtection::Bytes clear;
    // A stored value that fails to unprotect or is not 16 bytes long counts as absent, and the new
    // key below overwrites it.
    if (DataProtection::TryUnprotectBytes(*stored, &clear) == platform::security::UnprotectResult::Unprotected &&
        clear.size() == key->size()) {
      std::copy(clear.begin(), clear.end(), key->begin());
      return;
    }
  }
  const auto fresh = platform::security::CryptographicBuffer::GenerateRandom(16);
  std::copy(fresh.begin(), fresh.end(), key->begin());
  values.SetBytes(String(kRelayKeyKey), DataProtection::ProtectBytes(fresh));
}

}  // namespace

TransportSettings ReadTransportSettings() {
  TransportSettings s;
  bool haveKey = false;
  try {
    auto values = platform::storage::ApplicationData::Current()->LocalSettings()->Values();
    ReadText(*values, kStunServerKey, &s.stunServer);
    ReadText(*values, kRelayPasswordKey, &s.relayPassword);
    ReadText(*values, kPstnRtpUserKey, &s.pstnRtpUser);
    ReadText(*values, kPstnRtcpUserKey, &s.pstnRtcpUser);
    ReadText(*values, kPstnRtpPasswordKey, &s.pstnRtpPassword);
    ReadText(*values, kPstnRtcpPasswordKey, &s.pstnRtcpPassword);
    // A port above 65535 is ignored and the default kept; the cast would turn 70000 into 4464.
    if (std::optional<std::uint32_t> port = values->GetUInt32(String(kStatPortKey)); port && *port <= 0xFFFF) {
      s.statPort = static_cast<std::uint16_t>(*port);
    }
    ReadRelayKey(*values, &s.relayKey);
    // Reached only when no read or write above threw. After an exception, texts already read stay,
    // but the key is drawn again below, even if saving it was the step that failed.
    haveKey = true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Unreadable settings: the defaults stand and a fresh relay key is drawn.
  }
  if (!haveKey) {
    std::random_device rd;
    for (auto& b : s.relayKey) b = static_cast<std::uint8_t>(rd());
  }
  return s;
}

std::string FormatLogPref(int year, int month, int day, int hour, int minute) {
  char buf[64];
  // Zero padding gives the fields fixed widths, so for four-digit years text order is also time
  // order.
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d_%02d.%02d", year, month, day, hour, minute);
  return buf;
}

TransportParams::TransportParams(const TransportSettings& s)
    : stunServer(s.stunServer), relayKey(s.relayKey), settings(s) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 7 is written as 08.
  logPref = FormatLogPref(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}

}  // namespace vexa::transport
