// Code-page conversion between UTF-16 and 8-bit text, in the manner of the
// Win32 MultiByteToWideChar / WideCharToMultiByte pair: measuring and
// converting are separate calls; unmappable characters become the code page's
// default character ('?'); a failed conversion gives 0 / an empty result and
// never throws. All functions are safe to call from any thread.
//
// Code pages: UTF-8, Windows-1251, Windows-1252, and CP_ACP / CP_THREAD_ACP,
// which both stand for one process-wide ANSI setting (default 1251).
// - UTF-8 input that is ill-formed decodes to U+FFFD, one per maximal subpart
//   (an invalid lead byte, or the valid start of a sequence cut short); an
//   unpaired surrogate in UTF-16 input encodes as U+FFFD (EF BF BD).
// - Single-byte input: every byte maps to one UTF-16 unit (bytes the code page
//   leaves undefined map to the C1 control of the same value), so any byte
//   string round-trips. Single-byte output: one byte per UTF-16 unit; a unit
//   without a byte, surrogates included, becomes '?'. There is no "best fit"
//   (no 'ā' -> 'a'): a lookalike substitute can change the meaning of a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

constexpr std::uint32_t CP_ACP = 0;         // the process ANSI code page
constexpr std::uint32_t CP_THREAD_ACP = 3;  // the thread's ANSI code page (same setting here)
constexpr std::uint32_t CP_UTF7 = 65000;  // read only, by DecodeUtf7 (utf7.h)
constexpr std::uint32_t CP_UTF8 = 65001;
constexpr std::uint32_t CP_1251 = 1251;
constexpr std::uint32_t CP_1252 = 1252;

// The ANSI code page that CP_ACP and CP_THREAD_ACP stand for (default 1251).
std::uint32_t GetAnsiCodePage();
// Sets it to 1251, 1252 or 65001; any other value is ignored.
void SetAnsiCodePage(std::uint32_t cp);
// The concrete code page a code page number stands for (0 and 3 resolve to the ANSI one).
std::uint32_t ResolveCodePage(std::uint32_t cp);
// True for code pages this layer converts.
bool IsSupportedCodePage(std::uint32_t cp);

// Number of UTF-16 units `src` converts to; 0 on failure (unsupported code page).
std::size_t MultiByteToWideCharLength(std::uint32_t cp, std::string_view src);
// Converts into `dst` of `cap` units; returns units written, 0 when `cap` is
// too small or the code page is unsupported (what `dst` then holds is
// unspecified). No terminator is added; a zero unit in `src` is converted like
// any other. As with the Win32 call, a null `dst` with `cap` 0 measures.
std::size_t MultiByteToWideChar(std::uint32_t cp, std::string_view src, char16_t* dst, std::size_t cap);

// Number of bytes `src` converts to; 0 on failure.
std::size_t WideCharToMultiByteLength(std::uint32_t cp, std::u16string_view src);
// Converts into `dst` of `cap` bytes; returns bytes written, 0 on failure
// (too small, unsupported code page). A null `dst` with `cap` 0 measures.
// `usedDefault`, when given, is set to whether a character had no mapping
// (for UTF-8: whether an unpaired surrogate was replaced).
std::size_t WideCharToMultiByte(std::uint32_t cp, std::u16string_view src, char* dst, std::size_t cap,
                                bool* usedDefault = nullptr);

// Convenience forms: the whole conversion, empty on failure.
std::u16string ToUtf16(std::uint32_t cp, std::string_view src);
std::string FromUtf16(std::uint32_t cp, std::u16string_view src);

}  // namespace platform::text
