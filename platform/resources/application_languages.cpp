/*
 * Keeps one process-wide language text behind a mutex; reading and replacing it both happen under
 * that lock.
 */
#include "platform/resources/application_languages.h"

#include <mutex>

namespace platform::resources {

namespace {

struct LanguageOverride {
  std::mutex lock;
  String value;
};

LanguageOverride& Override() {
  // Not deleted, so threads still running at process exit can use the lock and the text.
  static auto* state = new LanguageOverride();
  return *state;
}

}  // namespace

String ApplicationLanguages::PrimaryLanguageOverride() {
  auto& o = Override();
  std::lock_guard<std::mutex> g(o.lock);
  return o.value;
}

void ApplicationLanguages::PrimaryLanguageOverride(const String& language) {
  auto& o = Override();
  std::lock_guard<std::mutex> g(o.lock);
  o.value = language;
}

}  // namespace platform::resources
