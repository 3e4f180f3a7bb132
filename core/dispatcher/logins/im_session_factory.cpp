/*
 * Keeps one session factory per protocol name in a process-wide map; setting and getting both work
 * under the map's lock.
 */
#include "core/dispatcher/logins/im_session_factory.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Registry {
  std::mutex lock;
  std::map<XOBRA_CString, XOBRA_IMSessionFactory> factories;
};

Registry& GetRegistry() {
  // Built on first use, so a registration made during static initialization finds it ready.
  static Registry registry;
  return registry;
}

}  // namespace

XOBRA_IMSessionFactory XOBRA_SetIMSessionFactory(const XOBRA_CString& protocol, XOBRA_IMSessionFactory factory) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  XOBRA_IMSessionFactory previous;
  auto it = registry.factories.find(protocol);
  if (it != registry.factories.end()) {
    previous = std::move(it->second);
    // emplace does not overwrite an existing key, so the old entry must go first.
    registry.factories.erase(it);
  }
  if (factory.create || factory.setLoginData) registry.factories.emplace(protocol, std::move(factory));
  return previous;
}

XOBRA_IMSessionFactory XOBRA_GetIMSessionFactory(const XOBRA_CString& protocol) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.factories.find(protocol);
  if (it == registry.factories.end()) return XOBRA_IMSessionFactory();
  // Returns a copy, so callers run the functions outside the lock.
  return it->second;
}
