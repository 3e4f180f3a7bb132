/*
 * Replaces known secrets in text with "***". Each mask keeps its own list and enters itself in a
 * process-wide registry while it lives, so one call can run a line through all of them. The
 * registry lock is taken before a mask's own lock, and that order must be kept.
 */
#include "vexa/transport/secret_mask.h"

#include <algorithm>
#include <set>

namespace vexa::transport {

std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up as valid table indexes: 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::set<const SecretMask*>& Registry() {
  static std::set<const SecretMask*> masks;
  return masks;
}

}  // namespace

SecretMask::SecretMask() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry().insert(this);
}

SecretMask::~SecretMask() {
  // Waits for a running ApplyAll, which therefore never uses a destroyed mask.
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry().erase(this);
}

std::string SecretMask::ApplyAll(std::string line) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (const SecretMask* mask : Registry()) line = mask->Apply(std::move(line));
  return line;
}

void SecretMask::Add(const std::string& secret) {
  if (secret.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (std::find(secrets_.begin(), secrets_.end(), secret) != secrets_.end()) return;
  secrets_.push_back(secret);
  // Longer first, so a secret that contains another is masked whole.
  std::stable_sort(secrets_.begin(), secrets_.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretMask::Apply(std::string line) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const std::string& s : secrets_) {
    // Searching resumes behind the inserted "***"; otherwise a secret "*" would match its own
    // replacement forever.
    for (std::size_t at = line.find(s); at != std::string::npos; at = line.find(s, at + 3)) line.replace(at, s.size(), "***");
  }
  return line;
}

}  // namespace vexa::transport
