/*
 * Maps a module name to a loaded shared object and hands out symbols from it. Entry keeps the
 * handles in one mutex-guarded map and calls Open on the first request for a name; Open tries the
 * program's folder, then the build folder if one was compiled in. SystemLibrary bypasses that map
 * and passes its file name straight to dlopen.
 */
#include "platform/core/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace platform::modules {

namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the count it returns.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  std::string s(path, static_cast<std::size_t>(n));
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

void* Open(const std::string& name) {
  const std::string file = "lib" + name + ".so";
  std::string folders[] = {ProgramFolder(),
#ifdef VELKIN_MODULE_DIR
                           VELKIN_MODULE_DIR
#endif
  };
  std::string errors;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = folder + "/" + file;
    if (::access(path.c_str(), R_OK) != 0) continue;
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    if (const char* e = ::dlerror()) errors += std::string(e) + "; ";
  }
  std::fprintf(stderr, "velkin: module %s could not be loaded%s%s\n", file.c_str(), errors.empty() ? "" : ": ",
               errors.c_str());
  return nullptr;
}

}  // namespace

void* Entry(const char* name, const char* symbol) {
  static std::mutex lock;
  static std::map<std::string, void*> handles;
  std::lock_guard<std::mutex> g(lock);
  auto it = handles.find(name);
  // A failed load is stored as a null handle too, so later calls for that name answer nullptr
  // without another try.
  if (it == handles.end()) it = handles.emplace(name, Open(name)).first;
  return it->second ? ::dlsym(it->second, symbol) : nullptr;
}

SystemLibrary::SystemLibrary(const char* file) : handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

void* SystemLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

}  // namespace platform::modules
