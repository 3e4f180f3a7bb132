#include "platform/text/code_page.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "platform/text/single_byte_tables.h"

namespace platform::text {
namespace {

constexpr char kDefaultChar = '?';
constexpr char16_t kReplacement = 0xFFFD;
// Internal "did not fit" result of the converters.
constexpr std::size_t kNoRoom = std::numeric_limits<std::size_t>::max();

std::atomic<std::uint32_t> g_ansi_code_page{CP_1251};

// ---------------------------------------------------------------------------
// Single-byte code pages

// UTF-16 -> byte lookup, built at compile time from a byte -> UTF-16 table:
// an entry for every UTF-16 unit, holding the byte in its low half, or '?'
// with kUnmapped set where the code page has no byte. A flat table keeps the
// conversion loop free of branches (128 KB per code page, of which a text
// touches only the few stretches it uses).
constexpr std::uint16_t kUnmapped = 0x100;
using ReverseTable = std::array<std::uint16_t, 0x10000>;

constexpr ReverseTable MakeReverse(const detail::SingleByteTable& fwd) {
  ReverseTable r{};
  for (auto& e : r) e = kUnmapped | static_cast<std::uint8_t>(kDefaultChar);
  for (int b = 0; b < 256; ++b) {
    if ((r[fwd[b]] & kUnmapped) == 0) throw "two bytes of a code page map to one character";
    r[fwd[b]] = static_cast<std::uint16_t>(b);
  }
  return r;
}

constexpr ReverseTable kCp1251Reverse = MakeReverse(detail::kCp1251);
constexpr ReverseTable kCp1252Reverse = MakeReverse(detail::kCp1252);

struct SingleByteCodePage {
  const detail::SingleByteTable* to_unicode;
  const ReverseTable* from_unicode;
};

const SingleByteCodePage* FindSingleByte(std::uint32_t cp) {
  static constexpr SingleByteCodePage k1251{&detail::kCp1251, &kCp1251Reverse};
  static constexpr SingleByteCodePage k1252{&detail::kCp1252, &kCp1252Reverse};
  switch (cp) {
    case CP_1251: return &k1251;
    case CP_1252: return &k1252;
    default: return nullptr;
  }
}

std::size_t SingleByteToWide(const SingleByteCodePage& cp, std::string_view src, char16_t* dst,
                             std::size_t cap) {
  if (src.size() > cap) return kNoRoom;
  const auto& table = *cp.to_unicode;
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  for (std::size_t i = 0, n = src.size(); i < n; ++i) dst[i] = table[p[i]];
  return src.size();
}

// Every UTF-16 unit becomes one byte (an unpaired or paired surrogate is one
// unmappable unit each, so a supplementary character becomes "??", as the
// Windows conversion gives).
std::size_t WideToSingleByte(const SingleByteCodePage& cp, std::u16string_view src, char* dst,
                             std::size_t cap, bool* used_default) {
  if (src.size() > cap) return kNoRoom;
  const ReverseTable& rev = *cp.from_unicode;
  unsigned flags = 0;
  for (std::size_t i = 0, n = src.size(); i < n; ++i) {
    const std::uint16_t e = rev[src[i]];
    dst[i] = static_cast<char>(e & 0xFF);
    flags |= e;
  }
  if (used_default != nullptr) *used_default = (flags & kUnmapped) != 0;
  return src.size();
}

bool SingleByteUsesDefault(const SingleByteCodePage& cp, std::u16string_view src) {
  for (char16_t c : src) {
    if ((*cp.from_unicode)[c] & kUnmapped) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// UTF-8

inline bool AllAscii8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return (v & 0x8080808080808080ULL) == 0;
}

// Decodes UTF-8 into UTF-16. With kWrite false only counts (dst and cap
// unused). Ill-formed input gives one U+FFFD per maximal subpart (Unicode
// chapter 3, "U+FFFD Substitution of Maximal Subparts"): a lead byte that
// can start no sequence, or a valid prefix of a sequence cut short by a byte
// that cannot continue it or by the end of the input, is one U+FFFD; the
// offending byte is then read afresh.
template <bool kWrite>
std::size_t DecodeUtf8(std::string_view src, char16_t* dst, std::size_t cap) {
  const auto* p = reinterpret_cast<const unsigned char*>(src.data());
  const std::size_t n = src.size();
  std::size_t i = 0;
  std::size_t o = 0;
  auto room = [&](std::size_t k) {
    if constexpr (kWrite) return cap - o >= k;
    return true;
  };
  auto put = [&](char32_t u) {
    if constexpr (kWrite) dst[o] = static_cast<char16_t>(u);
    ++o;
  };
  auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned c = p[i];
    if (c < 0x80) {
      // Runs of ASCII, eight bytes at a time.
      while (i + 8 <= n && AllAscii8(p + i)) {
        if (!room(8)) return kNoRoom;
        if constexpr (kWrite) {
          for (int k = 0; k < 8; ++k) dst[o + k] = p[i + k];
        }
        o += 8;
        i += 8;
      }
      if (i < n && p[i] < 0x80) {
        if (!room(1)) return kNoRoom;
        put(p[i]);
        ++i;
      }
      continue;
    }
    // Well-formed two- and three-byte sequences, the bulk of non-Latin text.
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && cont(p[i + 1])) {
      if (!room(1)) return kNoRoom;
      put(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
      i += 2;
      continue;
    }
    if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < n && cont(p[i + 1]) && cont(p[i + 2])) {
      if (!room(1)) return kNoRoom;
      put(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
      i += 3;
      continue;
    }
    // Everything else, one sequence at a time: the expected length and the
    // allowed range of the second byte.
    int len;
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2; cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3; cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;        // no overlong forms
      else if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4; cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;        // no overlong forms
      else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      if (!room(1)) return kNoRoom;    // 80..C1, F5..FF
      put(kReplacement);
      ++i;
      continue;
    }
    int got = 1;
    while (got < len && i + got < n) {
      const unsigned t = p[i + got];
      if (got == 1 ? (t < lo || t > hi) : !cont(t)) break;
      cp = (cp << 6) | (t & 0x3F);
      ++got;
    }
    i += static_cast<std::size_t>(got);
    if (got < len) {
      if (!room(1)) return kNoRoom;
      put(kReplacement);
    } else if (cp >= 0x10000) {
      if (!room(2)) return kNoRoom;
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      if (!room(1)) return kNoRoom;
      put(cp);
    }
  }
  return o;
}

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD (EF BF BD).
// With kWrite false only counts.
template <bool kWrite>
std::size_t EncodeUtf8(std::u16string_view src, char* dst, std::size_t cap, bool* used_default) {
  const std::size_t n = src.size();
  std::size_t o = 0;
  bool defaulted = false;
  auto room = [&](std::size_t k) {
    if constexpr (kWrite) return cap - o >= k;
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = src[i];
    if (cp < 0x80) {
      if (!room(1)) return kNoRoom;
      if constexpr (kWrite) dst[o] = static_cast<char>(cp);
      o += 1;
      continue;
    }
    if (cp < 0x800) {
      if (!room(2)) return kNoRoom;
      if constexpr (kWrite) {
        dst[o] = static_cast<char>(0xC0 | (cp >> 6));
        dst[o + 1] = static_cast<char>(0x80 | (cp & 0x3F));
      }
      o += 2;
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
        ++i;
        if (!room(4)) return kNoRoom;
        if constexpr (kWrite) {
          dst[o] = static_cast<char>(0xF0 | (cp >> 18));
          dst[o + 1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          dst[o + 2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          dst[o + 3] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        o += 4;
        continue;
      }
      cp = kReplacement;
      defaulted = true;
    }
    if (!room(3)) return kNoRoom;
    if constexpr (kWrite) {
      dst[o] = static_cast<char>(0xE0 | (cp >> 12));
      dst[o + 1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      dst[o + 2] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    o += 3;
  }
  if (used_default != nullptr) *used_default = defaulted;
  return o;
}

// A result of the internal converters as the public 0-on-failure count.
std::size_t Public(std::size_t n) { return n == kNoRoom ? 0 : n; }

}  // namespace

std::uint32_t GetAnsiCodePage() { return g_ansi_code_page.load(std::memory_order_relaxed); }

void SetAnsiCodePage(std::uint32_t cp) {
  if (cp == CP_UTF8 || FindSingleByte(cp) != nullptr) g_ansi_code_page.store(cp, std::memory_order_relaxed);
}

std::uint32_t ResolveCodePage(std::uint32_t cp) {
  return (cp == CP_ACP || cp == CP_THREAD_ACP) ? GetAnsiCodePage() : cp;
}

bool IsSupportedCodePage(std::uint32_t cp) {
  cp = ResolveCodePage(cp);
  return cp == CP_UTF8 || FindSingleByte(cp) != nullptr;
}

std::size_t MultiByteToWideCharLength(std::uint32_t cp, std::string_view src) {
  cp = ResolveCodePage(cp);
  if (cp == CP_UTF8) return DecodeUtf8<false>(src, nullptr, 0);
  if (FindSingleByte(cp) != nullptr) return src.size();
  return 0;
}

std::size_t MultiByteToWideChar(std::uint32_t cp, std::string_view src, char16_t* dst, std::size_t cap) {
  if (dst == nullptr) return cap == 0 ? MultiByteToWideCharLength(cp, src) : 0;
  cp = ResolveCodePage(cp);
  if (cp == CP_UTF8) return Public(DecodeUtf8<true>(src, dst, cap));
  if (const SingleByteCodePage* sb = FindSingleByte(cp)) return Public(SingleByteToWide(*sb, src, dst, cap));
  return 0;
}

std::size_t WideCharToMultiByteLength(std::uint32_t cp, std::u16string_view src) {
  cp = ResolveCodePage(cp);
  if (cp == CP_UTF8) return EncodeUtf8<false>(src, nullptr, 0, nullptr);
  if (FindSingleByte(cp) != nullptr) return src.size();
  return 0;
}

std::size_t WideCharToMultiByte(std::uint32_t cp, std::u16string_view src, char* dst, std::size_t cap,
                                bool* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = false;
  cp = ResolveCodePage(cp);
  if (dst == nullptr) {
    if (cap != 0) return 0;
    if (usedDefault != nullptr && !src.empty()) {
      if (cp == CP_UTF8) {
        EncodeUtf8<false>(src, nullptr, 0, usedDefault);
      } else if (const SingleByteCodePage* sb = FindSingleByte(cp)) {
        *usedDefault = SingleByteUsesDefault(*sb, src);
      }
    }
    return WideCharToMultiByteLength(cp, src);
  }
  std::size_t n = 0;
  bool defaulted = false;
  if (cp == CP_UTF8) {
    n = EncodeUtf8<true>(src, dst, cap, &defaulted);
  } else if (const SingleByteCodePage* sb = FindSingleByte(cp)) {
    n = WideToSingleByte(*sb, src, dst, cap, &defaulted);
  } else {
    return 0;
  }
  if (n == kNoRoom) return 0;
  if (usedDefault != nullptr) *usedDefault = defaulted;
  return n;
}

std::u16string ToUtf16(std::uint32_t cp, std::string_view src) {
  cp = ResolveCodePage(cp);  // once, so measuring and converting agree
  const std::size_t n = MultiByteToWideCharLength(cp, src);
  if (n == 0) return {};
  std::u16string out(n, u'\0');
  if (MultiByteToWideChar(cp, src, out.data(), n) != n) return {};
  return out;
}

std::string FromUtf16(std::uint32_t cp, std::u16string_view src) {
  cp = ResolveCodePage(cp);  // once, so measuring and converting agree
  const std::size_t n = WideCharToMultiByteLength(cp, src);
  if (n == 0) return {};
  std::string out(n, '\0');
  if (WideCharToMultiByte(cp, src, out.data(), n) != n) return {};
  return out;
}

}  // namespace platform::text
