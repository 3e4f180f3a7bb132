// The package root: one folder beside the program holding the views
// ("Controls/", "Pages/") and the packaged resources ("Resources/",
// "Assets/"), and the resolver of "ms-appx:///" addresses into it.
//
// Contract: an address resolves to a path under the root or fails; dot
// segments are removed as RFC 3986 section 5.2.4 does, so ".." never climbs
// above the root ("ms-appx:///../Resources/Y.png" is "Resources/Y.png"), and
// a resolved path whose real location (links followed) leaves the root is
// refused. Nothing outside the root is ever read through here.
// The root is, in order: SetPackageRoot's setting, $VELKIN_PACKAGE_ROOT,
// "<folder of the program>/package" (or "<its parent>/package" when only
// that exists: the build tree).
// Threading: the setting is guarded; resolving is safe from any thread.
// Failures: InvalidArgumentException for an address that is not a package
// address or leaves the root; ReadPackageFile throws FailureException
// (file not found / too large) naming the address.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/string.h"

namespace platform::resources {

// The scheme prefix of package addresses.
inline constexpr std::u16string_view kPackageScheme = u"ms-appx:///";
// Largest package file read whole (markup, string tables).
inline constexpr std::size_t kMaxPackageFileSize = 16 * 1024 * 1024;

// Moves the root (empty path: back to the environment / default).
void SetPackageRoot(std::filesystem::path root);
std::filesystem::path PackageRoot();

// RFC 3986 remove_dot_segments on an absolute path ("/a/./b/../c" -> "/a/c").
std::string RemoveDotSegments(std::string_view path);

// "ms-appx:///./Controls/X.xaml" -> "Controls/X.xaml" (relative to the root,
// no leading slash). Query and fragment are dropped. nullopt for another
// scheme, a backslash, a NUL, or an empty result.
std::optional<std::string> PackageRelativePath(std::u16string_view uri);

// The file path of a package address under the current root.
std::filesystem::path ResolvePackageUri(std::u16string_view uri);

// The whole file of a package address, at most kMaxPackageFileSize bytes.
std::string ReadPackageFile(std::u16string_view uri);

}  // namespace platform::resources
