// Code-page conversion between UTF-16 and 8-bit text, in the manner of the
// Win32 MultiByteToWideChar / WideCharToMultiByte pair: measuring and
// converting are separate calls; unmappable characters become the code page's
// default character ('?'); a failed conversion gives 0 / an empty result and
// never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

constexpr std::uint32_t CP_ACP = 0;         // the process ANSI code page
constexpr std::uint32_t CP_THREAD_ACP = 3;  // the thread's ANSI code page (same setting here)
constexpr std::uint32_t CP_UTF8 = 65001;
constexpr std::uint32_t CP_1251 = 1251;
constexpr std::uint32_t CP_1252 = 1252;

// The ANSI code page that CP_ACP and CP_THREAD_ACP stand for (default 1251).
std::uint32_t GetAnsiCodePage();
void SetAnsiCodePage(std::uint32_t cp);
// The concrete code page a code page number stands for (0 and 3 resolve to the ANSI one).
std::uint32_t ResolveCodePage(std::uint32_t cp);
// True for code pages this layer converts.
bool IsSupportedCodePage(std::uint32_t cp);

// Number of UTF-16 units `src` converts to; 0 on failure (unsupported code page).
std::size_t MultiByteToWideCharLength(std::uint32_t cp, std::string_view src);
// Converts into `dst` of `cap` units; returns units written, 0 when `cap` is
// too small or the code page is unsupported. No terminator is added.
std::size_t MultiByteToWideChar(std::uint32_t cp, std::string_view src, char16_t* dst, std::size_t cap);

// Number of bytes `src` converts to; 0 on failure.
std::size_t WideCharToMultiByteLength(std::uint32_t cp, std::u16string_view src);
// Converts into `dst` of `cap` bytes; returns bytes written, 0 on failure.
// `usedDefault`, when given, is set when a character had no mapping.
std::size_t WideCharToMultiByte(std::uint32_t cp, std::u16string_view src, char* dst, std::size_t cap,
                                bool* usedDefault = nullptr);

// Convenience forms: the whole conversion, empty on failure.
std::u16string ToUtf16(std::uint32_t cp, std::string_view src);
std::string FromUtf16(std::uint32_t cp, std::u16string_view src);

}  // namespace platform::text
