/*
 * Maps package addresses to files under one root folder and reads them whole. ReadPackageFile goes
 * through ResolvePackageUri, which joins the cleaned path from PackageRelativePath to PackageRoot
 * and then checks where the result really lies. The address text is vetted before the file system
 * is consulted. The root setting is shared by the whole process and guarded by a mutex.
 */
#include "platform/resources/package_root.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/core/exception.h"

namespace platform::resources {
namespace {

std::mutex& RootLock() {
  static std::mutex m;
  return m;
}
std::filesystem::path& RootSetting() {
  static std::filesystem::path p;
  return p;
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::string Describe(std::u16string_view uri) { return String(uri).ToUtf8(); }

}  // namespace

void SetPackageRoot(std::filesystem::path root) {
  std::lock_guard<std::mutex> g(RootLock());
  RootSetting() = std::move(root);
}

std::filesystem::path PackageRoot() {
  {
    std::lock_guard<std::mutex> g(RootLock());
    // The returned copy is made while the lock is held, so a concurrent SetPackageRoot cannot
    // change the path while it is being copied.
    if (!RootSetting().empty()) return RootSetting();
  }
  if (const char* env = std::getenv("VELKIN_PACKAGE_ROOT"); env && *env) return env;
  // Beside the program, or one level up (the build puts programs in
  // sub-folders and the package at the top of the build tree).
  auto folder = ProgramFolder();
  std::error_code ec;
  // The parent's folder is taken only when the program's own has no package: for /b/bin/app with
  // just /b/package present, the result is /b/package. If neither exists, the path beside the
  // program is returned unchecked.
  if (!std::filesystem::is_directory(folder / "package", ec) &&
      std::filesystem::is_directory(folder.parent_path() / "package", ec)) {
    return folder.parent_path() / "package";
  }
  return folder / "package";
}

std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Going up drops the last output segment together with its slash; with no segment left, the
      // output stays empty. For "/a/b/../c" the output shrinks from "/a/b" to "/a", then "/c" is
      // appended to give "/a/c".
      auto cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Moves one segment, with its leading slash, to the output. The search starts past that
      // slash; otherwise it would find position 0 and the loop would never advance.
      auto next = in.find('/', in.front() == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

std::optional<std::string> PackageRelativePath(std::u16string_view uri) {
  if (uri.size() < kPackageScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPackageScheme.size(); ++i) {
    char16_t c = uri[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kPackageScheme[i]) return std::nullopt;
  }
  auto rest = uri.substr(kPackageScheme.size() - 1);  // keep the leading '/'
  auto end = rest.find_first_of(u"?#");
  if (end != std::u16string_view::npos) rest = rest.substr(0, end);
  std::string path = String(rest).ToUtf8();
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return std::nullopt;
  // Leading slashes are stripped after the cleaning because joining an absolute path with
  // operator/ would discard the root instead of extending it.
  std::string clean = RemoveDotSegments(path);
  while (!clean.empty() && clean.front() == '/') clean.erase(0, 1);
  if (clean.empty()) return std::nullopt;
  return clean;
}

std::filesystem::path ResolvePackageUri(std::u16string_view uri) {
  auto rel = PackageRelativePath(uri);
  if (!rel) throw InvalidArgumentException("not a package address: " + Describe(uri));
  std::error_code ec;
  auto root = std::filesystem::weakly_canonical(PackageRoot(), ec);
  if (ec) throw InvalidArgumentException("package root unreadable for " + Describe(uri));
  auto full = std::filesystem::weakly_canonical(root / *rel, ec);
  if (ec) throw InvalidArgumentException("package path unreadable: " + Describe(uri));
  // The real location must stay under the root (a link may point elsewhere).
  auto r = root.native(), f = full.native();
  // The trailing slash makes the prefix test stop at a folder boundary; without it,
  // /app/package2/x would count as lying under /app/package.
  if (!r.empty() && r.back() != '/') r.push_back('/');
  if (f.compare(0, r.size(), r) != 0) throw InvalidArgumentException("package address leaves the root: " + Describe(uri));
  return full;
}

std::string ReadPackageFile(std::u16string_view uri) {
  auto path = ResolvePackageUri(uri);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw FailureException("package file not found: " + Describe(uri));
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw FailureException("package file not found: " + Describe(uri));
  // Checked before the buffer is allocated, so the limit also bounds the memory used.
  if (size > kMaxPackageFileSize) throw FailureException("package file too large: " + Describe(uri));
  std::ifstream in(path, std::ios::binary);
  std::string data(static_cast<std::size_t>(size), '\0');
  // A failed open shows up here too, as does a file that has become shorter since its size was
  // taken. An empty file passes as a read of zero bytes.
  if (!in.read(data.data(), static_cast<std::streamsize>(size))) throw FailureException("package file unreadable: " + Describe(uri));
  return data;
}

}  // namespace platform::resources
