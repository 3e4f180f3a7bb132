// Modules of our own (shared objects built beside the program and loaded
// with dlopen when first needed), so the program starts without the large
// libraries only they link (WebKitGTK, GStreamer).
//
// A module is looked for in the program's own folder, then in the build
// tree's folder of modules (where the suites and benchmarks of that tree
// find it). Only those two folders are searched: no environment variable or
// library path can put another file in its place.
// Threading: any thread; each module is loaded once and never unloaded.
// Failures: none thrown; a module that cannot be found or loaded, or lacks
// the entry point, answers nullptr (the caller goes on without the feature).
#pragma once

namespace platform::modules {

// The entry point `symbol` of the module `name` (file lib<name>.so), loading
// the module on first use; nullptr when it cannot be loaded.
void* Entry(const char* name, const char* symbol);

// The table of functions the module's entry point `symbol` answers (a
// function taking nothing and answering `const Table*`), when the table's
// first member `version` is `version`; nullptr otherwise.
template <class Table>
const Table* Functions(const char* name, const char* symbol, int version) {
  using EntryPoint = const Table* (*)();
  auto entry = reinterpret_cast<EntryPoint>(Entry(name, symbol));
  const Table* table = entry ? entry() : nullptr;
  return table && table->version == version ? table : nullptr;
}

// A library of the system opened by its file name through the loader's
// usual search (dlopen with RTLD_NOW | RTLD_LOCAL, never closed), whose
// functions are bound one by one into a table of the caller's: for the large
// libraries the program calls only once a feature first needs them
// (libcurl, libpulse). Bound() is false when the library could not be opened
// or any function was missing.
class SystemLibrary {
 public:
  explicit SystemLibrary(const char* file);
  bool Opened() const { return handle_ != nullptr; }
  template <class Function>
  void Bind(Function& slot, const char* name) {
    slot = reinterpret_cast<Function>(Symbol(name));
    bound_ = bound_ && slot != nullptr;
  }
  bool Bound() const { return handle_ != nullptr && bound_; }

 private:
  void* Symbol(const char* name) const;
  void* handle_;
  bool bound_ = true;
};

}  // namespace platform::modules
