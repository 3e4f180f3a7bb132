#include "core/runtime/xml/xml_tag.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/runtime/xml/xml_arena.h"
#include "platform/core/byte_order.h"
#include "platform/core/exception.h"
#include "platform/text/ascii_widen.h"
#include "platform/text/code_page.h"
#include "platform/text/utf7.h"
#include "platform/text/wcrt.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kCodePageUtf7 = platform::text::CP_UTF7;
constexpr std::uint32_t kCodePageUtf8 = platform::text::CP_UTF8;

// White space of the tokenizer and of the tag reader.
constexpr bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Characters that may not stand in an element or attribute name.
constexpr bool IsForbiddenInName(char16_t c) {
  return c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'&';
}

// White space as iswspace has it, without the call for ASCII.
inline bool IsWideSpace(char16_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return platform::text::iswspace(c);
}

// The first byte of [p, end) that is not white space (IsSpace), or end.
inline const std::uint8_t* SkipSpaceBytes(const std::uint8_t* p, const std::uint8_t* end) {
  if (p >= end || !IsSpace(*p)) return p;
#if defined(__SSE2__)
  // Mostly a line break and an indent: sixteen bytes at a time.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i ret = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, tab)),
                                       _mm_or_si128(_mm_cmpeq_epi8(x, newline), _mm_cmpeq_epi8(x, ret)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other != 0) return p + std::countr_zero(other);
    p += 16;
  }
#endif
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// The first byte `c` in [p, end), or null.
inline const std::uint8_t* FindByte(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
    if (hits != 0) return p + std::countr_zero(hits);
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// The first unit `c` in [p, end), or null.
inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  while (end - p >= 8) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle)));
    if (hits != 0) return p + std::countr_zero(hits) / 2;
    p += 8;
  }
#endif
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// Where a name that starts at `p` ends: the first unit of [p, end) that is
// ' ', '/' or, in an attribute name, '='; or the first one that may not
// stand in a name (IsForbiddenInName), whichever comes first. Answers end
// when there is none.
template <bool kAttribute>
inline const char16_t* FindNameEnd(const char16_t* p, const char16_t* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi16(u' ');
  const __m128i slash = _mm_set1_epi16(u'/');
  const __m128i equals = _mm_set1_epi16(u'=');
  const __m128i less = _mm_set1_epi16(u'<');
  const __m128i greater = _mm_set1_epi16(u'>');
  const __m128i quote = _mm_set1_epi16(u'"');
  const __m128i apostrophe = _mm_set1_epi16(u'\'');
  const __m128i ampersand = _mm_set1_epi16(u'&');
  while (end - p >= 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi16(x, space), _mm_cmpeq_epi16(x, slash));
    if constexpr (kAttribute) stop = _mm_or_si128(stop, _mm_cmpeq_epi16(x, equals));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi16(x, less), _mm_cmpeq_epi16(x, greater)));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi16(x, quote), _mm_cmpeq_epi16(x, apostrophe)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi16(x, ampersand));
    const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (hits != 0) return p + std::countr_zero(hits) / 2;
    p += 8;
  }
#endif
  for (; p < end; ++p) {
    const char16_t c = *p;
    if (c == u' ' || c == u'/' || (kAttribute && c == u'=') || IsForbiddenInName(c)) return p;
  }
  return end;
}

// The ASCII bytes `src` starts with widened into `out`; answers how many
// (`count` when all are). Reads input up to `limit` (at least src + count)
// and writes up to 16 units past what it answers.
inline std::size_t WidenAscii(const std::uint8_t* src, std::size_t count, const std::uint8_t* limit,
                              char16_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i < count && limit - (src + i) >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
    if (count - i < 16) high &= (1u << (count - i)) - 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
    i += 16;
  }
  if (i >= count) return count;
#else
  static_cast<void>(limit);
#endif
  for (; i < count; ++i) {
    if (src[i] >= 0x80) return i;
    out[i] = src[i];
  }
  return count;
}

// 8-bit text of a code page into UTF-16, into `out` of room for `count`
// units (no 8-bit text of these code pages gives more units than bytes);
// answers the units written, 0 when nothing converts.
std::size_t ConvertBytes(std::uint32_t codePage, const std::uint8_t* begin, std::size_t count, char16_t* out) {
  // Every code page read here but UTF-7 keeps ASCII as it is.
  if (codePage != kCodePageUtf7 && platform::text::WidenAsciiPrefix(begin, count, out) == count) return count;
  const std::string_view source(reinterpret_cast<const char*>(begin), count);
  if (codePage == kCodePageUtf7) {
    const std::u16string text = platform::text::DecodeUtf7(source);
    const std::size_t n = std::min(text.size(), count);
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    return n;
  }
  return platform::text::MultiByteToWideChar(codePage, source, out, count);
}

// Reading of the input in each of its three forms.
struct NarrowInput {
  static constexpr int kStep = 1;
  static char16_t At(const std::uint8_t* p) { return *p; }
  // The first `c` in [p, end), or null. (The input ends before its first
  // zero character, so none is met here.)
  static const std::uint8_t* Find(const std::uint8_t* p, const std::uint8_t* end, char c) {
    return FindByte(p, end, static_cast<std::uint8_t>(c));
  }
  // The first zero character in [p, end), else end.
  static const std::uint8_t* FindZero(const std::uint8_t* p, const std::uint8_t* end) {
    if (p >= end) return end;
    const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
    return zero ? static_cast<const std::uint8_t*>(zero) : end;
  }
  // Units the bytes of [begin, end) can give at most.
  static std::size_t MaxUnits(const std::uint8_t* begin, const std::uint8_t* end) {
    return static_cast<std::size_t>(end - begin);
  }
  static std::size_t Convert(const XMLParseState& state, const std::uint8_t* begin, const std::uint8_t* end,
                             char16_t* out) {
    return ConvertBytes(state.code_page, begin, static_cast<std::size_t>(end - begin), out);
  }
  // Units ConvertFast may write past the converted text.
  static constexpr std::size_t kSlack = 16;
  // As Convert; ASCII text is widened sixteen bytes at a time, reading input
  // up to `limit` and writing up to kSlack units past the result.
  static std::size_t ConvertFast(const XMLParseState& state, const std::uint8_t* begin, const std::uint8_t* end,
                                 char16_t* out, const std::uint8_t* limit) {
    const auto count = static_cast<std::size_t>(end - begin);
    if (state.code_page == kCodePageUtf7) return ConvertBytes(state.code_page, begin, count, out);
    // What follows converts on its own: every conversion but UTF-7 starts
    // afresh after an ASCII byte or a whole sequence.
    std::size_t i = WidenAscii(begin, count, limit, out);
    if (i == count) return count;
    std::size_t o = i;
    if (state.code_page == kCodePageUtf8) {
      // ASCII and well-formed two-byte sequences (Cyrillic, accented Latin)
      // here; from anything else on, the full decoder.
      while (i < count) {
        const unsigned c = begin[i];
        if (c < 0x80) {
          const std::size_t n = WidenAscii(begin + i, count - i, limit, out + o);
          i += n;
          o += n;
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < count && (begin[i + 1] & 0xC0) == 0x80) {
          out[o++] = static_cast<char16_t>(((c & 0x1F) << 6) | (begin[i + 1] & 0x3F));
          i += 2;
        } else {
          break;
        }
      }
      if (i == count) return o;
    }
    return o + ConvertBytes(state.code_page, begin + i, count - i, out + o);
  }
};

template <bool kBigEndian>
struct WideInput {
  static constexpr int kStep = 2;
  static char16_t At(const std::uint8_t* p) {
    return static_cast<char16_t>(kBigEndian ? platform::bytes::LoadBE16(p) : platform::bytes::LoadLE16(p));
  }
  static const std::uint8_t* Find(const std::uint8_t* p, const std::uint8_t* end, char c) {
#if defined(__SSE2__)
    // Eight units at a time, compared as they stand in memory.
    const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(c));
    const auto stored = static_cast<std::uint16_t>(kBigEndian ? (unit << 8) : unit);
    const __m128i needle = _mm_set1_epi16(static_cast<short>(stored));
    while (end - p >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle)));
      if (hits != 0) return p + std::countr_zero(hits);
      p += 16;
    }
#else
    p = SkipUnitsWithout(p, end, static_cast<char16_t>(static_cast<unsigned char>(c)));
#endif
    for (; p < end; p += 2) {
      if (At(p) == static_cast<char16_t>(c)) return p;
    }
    return nullptr;
  }
  static const std::uint8_t* FindZero(const std::uint8_t* p, const std::uint8_t* end) {
    p = SkipUnitsWithout(p, end, 0);
    for (; p < end; p += 2) {
      if (p[0] == 0 && p[1] == 0) return p;
    }
    return end;
  }
  // Skips whole groups of four units none of which is `unit`, eight bytes at
  // a time (the unit's two bytes stand in memory in the input's order when
  // that is the machine's); answers where the unit-by-unit search goes on.
  static const std::uint8_t* SkipUnitsWithout(const std::uint8_t* p, const std::uint8_t* end, char16_t unit) {
    constexpr bool kNativeOrder = (std::endian::native == std::endian::big) == kBigEndian;
    if constexpr (kNativeOrder) {
      constexpr std::uint64_t kLow = 0x0001000100010001ull;
      constexpr std::uint64_t kHigh = 0x8000800080008000ull;
      const std::uint64_t pattern = kLow * unit;
      while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t x = word ^ pattern;
        if (((x - kLow) & ~x & kHigh) != 0) break;  // some unit of the eight bytes is `unit`
        p += 8;
      }
    }
    return p;
  }
  static std::size_t MaxUnits(const std::uint8_t* begin, const std::uint8_t* end) {
    return static_cast<std::size_t>(end - begin) / 2;
  }
  static std::size_t Convert(const XMLParseState&, const std::uint8_t* begin, const std::uint8_t* end,
                             char16_t* out) {
    const std::size_t units = static_cast<std::size_t>(end - begin) / 2;
    if constexpr ((std::endian::native == std::endian::big) == kBigEndian) {
      std::memcpy(out, begin, units * sizeof(char16_t));
    } else {
      for (std::size_t i = 0; i < units; ++i) out[i] = At(begin + 2 * i);
    }
    return units;
  }
  static constexpr std::size_t kSlack = 0;
  static std::size_t ConvertFast(const XMLParseState& state, const std::uint8_t* begin, const std::uint8_t* end,
                                 char16_t* out, const std::uint8_t*) {
    return Convert(state, begin, end, out);
  }
};

enum TokenType : int {
  kNoToken = 0,
  kSelfClosing = 1,
  kStartElement = 2,
  kEndElement = 3,
  kText = 4,
  kComment = 5,
};

// One token of the input: its type and where its text (for markup the
// characters between "<" and ">", for text the characters up to the next
// "<") stands in the input.
struct Token {
  void Reset() { type = kNoToken; }
  int type = kNoToken;
  const std::uint8_t* begin = nullptr;
  const std::uint8_t* end = nullptr;
  std::u16string_view text;  // the markup converted, where it is read converted (UTF-7)
  const std::uint8_t* start = nullptr;
  bool wide = false;
};

// The markup type of a token text of `n` units read through `at`.
template <class At>
int ClassifyMarkup(std::size_t n, At at) {
  if (n > 5 && at(0) == u'!' && at(1) == u'-' && at(2) == u'-' && at(n - 2) == u'-' && at(n - 1) == u'-') {
    return kComment;
  }
  if (n > 1 && at(0) == u'/') return kEndElement;
  if (n > 1 && at(n - 1) == u'/') return kSelfClosing;
  return kStartElement;
}

}  // namespace


// The tokenizer and tree builder; one per parse. Markup is read on the
// input itself: its structure (white space, "=", quotes, "/") is ASCII in
// every encoding read here except UTF-7, so only names and values are
// converted; UTF-7 markup is converted whole first.
class XMLTreeBuilder {
 public:
  XMLTreeBuilder(XMLParseState& state, std::shared_ptr<XMLArena> arena)
      : state_(state), arena_(std::move(arena)) {}

  template <class E>
  bool ParseDocument(XMLTag* root, const std::uint8_t* pos);

  // [begin, end) of the input converted into the arena.
  template <class E>
  std::u16string_view ConvertText(const std::uint8_t* begin, const std::uint8_t* end);

 private:
  template <class E>
  bool AtEnd(const std::uint8_t* p) const {
    return p >= state_.end;
  }
  template <class E>
  const std::uint8_t* SkipSpace(const std::uint8_t* p) const {
    if constexpr (E::kStep == 1) {
      return SkipSpaceBytes(p, state_.end);
    } else {
      while (p < state_.end && IsSpace(E::At(p))) p += E::kStep;
      return p;
    }
  }
  template <class E>
  bool ReadDeclaration(const std::uint8_t*& pos);
  template <class E>
  const std::uint8_t* ReadToken(const std::uint8_t* pos, Token& token);
  template <class E>
  bool ReadMarkup(const Token& token, XMLTag* element);
  bool ParseTagToken(std::u16string_view text, XMLTag* element);
  template <class E>
  bool EndMatches(const Token& token, std::u16string_view name);
  XMLTag* NewElement(XMLTag* parent);

  XMLParseState& state_;
  std::shared_ptr<XMLArena> arena_;
  bool converted_markup_ = false;  // UTF-7 input
  std::vector<XMLAttribute*> pending_;  // attributes of the tag being read
  std::u16string scratch_;              // end-element text
};

template <class E>
std::u16string_view XMLTreeBuilder::ConvertText(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::size_t room = E::MaxUnits(begin, end) + E::kSlack;
  if (room == E::kSlack) return {};
  char16_t* text = arena_->AllocateText(room);
  const std::size_t units = E::ConvertFast(state_, begin, end, text, state_.end);
  arena_->ShrinkText(text, room, units);
  return std::u16string_view(text, units);
}

XMLTag* XMLTreeBuilder::NewElement(XMLTag* parent) {
  // The element holds no reference of its own to the arena: the element the
  // parse ran on does, for the whole document (see AppendChild).
  return new (arena_->Allocate(sizeof(XMLTag), alignof(XMLTag))) XMLTag(XMLTag::ReaderMade{}, parent, arena_.get());
}

template <class E>
bool XMLTreeBuilder::ReadDeclaration(const std::uint8_t*& pos) {
  if (state_.declaration_seen) return true;
  const std::uint8_t* p = SkipSpace<E>(pos);
  if (AtEnd<E>(p)) return true;
  state_.declaration_seen = true;
  static constexpr char kOpen[] = "<?xml";
  constexpr int kOpenLength = 5;
  if (state_.end - p < kOpenLength * E::kStep) return true;
  for (int i = 0; i < kOpenLength; ++i) {
    if (E::At(p + i * E::kStep) != static_cast<char16_t>(kOpen[i])) return true;
  }
  const std::uint8_t* close = E::Find(p + kOpenLength * E::kStep, state_.end, '>');
  if (close == nullptr) return true;
  pos = close + E::kStep;
  if (E::kStep == 2) return true;  // 16-bit input: the declaration is skipped unread

  // 8-bit input: the declaration may name the code page of the document.
  std::u16string text(E::MaxUnits(p, close), u'\0');
  text.resize(E::Convert(state_, p, close, text.data()));
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const std::size_t at = text.find(u"encoding");
  if (at == std::u16string::npos) return true;
  auto delimiter = [](char16_t c) { return c == u' ' || c == u'=' || c == u'"'; };
  std::size_t begin = at + 8;
  while (begin < text.size() && delimiter(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !delimiter(text[end])) ++end;
  const std::u16string_view name = std::u16string_view(text).substr(begin, end - begin);
  if (name.empty()) return false;  // the parse ends here, and the document fails
  if (name == u"utf-8") {
    state_.code_page = kCodePageUtf8;
  } else if (name == u"utf-7") {
    state_.code_page = kCodePageUtf7;
  } else if (name == u"windows-1251") {
    state_.code_page = 1251;
  } else if (name == u"windows-1252") {
    state_.code_page = 1252;
  }
  return true;
}

template <class E>
const std::uint8_t* XMLTreeBuilder::ReadToken(const std::uint8_t* pos, Token& token) {
  pos = SkipSpace<E>(pos);
  token.Reset();
  if (AtEnd<E>(pos)) return pos;
  token.start = pos;
  token.wide = E::kStep == 2;
  const std::uint8_t* next;
  if (E::At(pos) == u'<') {
    const std::uint8_t* close = E::Find(pos + E::kStep, state_.end, '>');
    if (close == nullptr) return nullptr;
    token.begin = pos + E::kStep;
    token.end = close;
    if (converted_markup_) {
      token.text = ConvertText<E>(token.begin, token.end);
      const std::u16string_view t = token.text;
      token.type = ClassifyMarkup(t.size(), [t](std::size_t i) { return t[i]; });
    } else {
      const std::uint8_t* b = token.begin;
      token.type = ClassifyMarkup(static_cast<std::size_t>(token.end - b) / E::kStep,
                                  [b](std::size_t i) { return E::At(b + i * E::kStep); });
    }
    next = close + E::kStep;
  } else {
    const std::uint8_t* open = E::Find(pos, state_.end, '<');
    if (open == nullptr) return nullptr;
    token.begin = pos;
    token.end = open;
    token.type = kText;
    next = open;
  }
  return SkipSpace<E>(next);
}

template <class E>
bool XMLTreeBuilder::ReadMarkup(const Token& token, XMLTag* element) {
  // The whole markup is converted at once and read converted: its structure
  // is ASCII, which every conversion here keeps as it is and yields from no
  // other bytes, so names and values come out as they would one by one.
  return ParseTagToken(converted_markup_ ? token.text : ConvertText<E>(token.begin, token.end), element);
}

bool XMLTreeBuilder::ParseTagToken(std::u16string_view text, XMLTag* element) {
  if (!element->attributes_.empty()) element->ClearAttributes();  // a root read again
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  auto skipSpace = [&p, end] {
    while (p < end && IsSpace(*p)) ++p;
  };
  skipSpace();
  const char16_t* start = p;
  p = FindNameEnd<false>(p, end);
  if (p < end && IsForbiddenInName(*p)) return false;
  if (p == start) return false;
  element->SetNameView({start, static_cast<std::size_t>(p - start)});
  if (p >= end || *p != u' ') return true;

  // The attributes are collected first, so the list is allocated once.
  pending_.clear();
  XMLArena* const arena = arena_.get();
  while (p < end) {
    skipSpace();
    if (p >= end || *p == u'/') break;
    start = p;
    p = FindNameEnd<true>(p, end);
    if (p < end && IsForbiddenInName(*p)) return false;
    // A name that reaches the end or a "/" without "=" is dropped.
    if (p >= end || *p == u'/') break;
    if (p == start) return false;
    const char16_t* const nameEnd = p;
    skipSpace();
    if (p >= end || *p != u'=') return false;
    ++p;
    skipSpace();
    if (p >= end || (*p != u'"' && *p != u'\'')) return false;
    const char16_t quote = *p++;
    const char16_t* const close = FindUnit(p, end, quote);
    if (close == nullptr) return false;
    // Made in the arena, an attribute left over by a refused tag needs no
    // deleting.
    auto* attribute = new (arena->Allocate(sizeof(XMLAttribute), alignof(XMLAttribute))) XMLAttribute();
    attribute->arena_owner_ = arena;
    attribute->SetNameView({start, static_cast<std::size_t>(nameEnd - start)});
    attribute->SetValueView({p, static_cast<std::size_t>(close - p)});
    pending_.push_back(attribute);
    p = close + 1;
  }
  element->attributes_.assign(pending_.begin(), pending_.end());
  element->reader_attributes_ = static_cast<std::uint32_t>(element->attributes_.size());
  return true;
}

template <class E>
bool XMLTreeBuilder::EndMatches(const Token& token, std::u16string_view name) {
  if (!converted_markup_) {
    // On the input itself while it is ASCII (or 16-bit); anything else is
    // converted first.
    const std::uint8_t* b = token.begin;
    std::size_t n = static_cast<std::size_t>(token.end - b) / E::kStep;
    bool plain = true;
    while (n > 0) {
      const char16_t c = E::At(b + (n - 1) * E::kStep);
      if (E::kStep == 1 && c >= 0x80) {
        plain = false;
        break;
      }
      if (!IsWideSpace(c)) break;
      --n;
    }
    if (plain) {
      if (n == 0) return false;
      bool equal = n - 1 == name.size();
      for (std::size_t i = 1; i < n; ++i) {
        const char16_t c = E::At(b + i * E::kStep);
        if (E::kStep == 1 && c >= 0x80) {
          plain = false;
          break;
        }
        if (equal && c != name[i - 1]) equal = false;
      }
      if (plain) return equal;
    }
  }
  std::u16string_view text;
  if (converted_markup_) {
    text = token.text;
  } else {
    scratch_.resize(E::MaxUnits(token.begin, token.end));
    scratch_.resize(E::Convert(state_, token.begin, token.end, scratch_.data()));
    text = scratch_;
  }
  while (!text.empty() && IsWideSpace(text.back())) text.remove_suffix(1);
  return !text.empty() && text.substr(1) == name;
}

template <class E>
bool XMLTreeBuilder::ParseDocument(XMLTag* root, const std::uint8_t* pos) {
  // A zero character ends the input: nothing past the first one is read.
  state_.end = E::FindZero(pos, state_.end);
  if (!ReadDeclaration<E>(pos)) return false;
  converted_markup_ = E::kStep == 1 && state_.code_page == kCodePageUtf7;
  if (AtEnd<E>(pos)) return false;
  pos = SkipSpace<E>(pos);

  std::vector<XMLTag*> open;  // the stack of open elements
  XMLTag* current = root;
  Token token;
  while (!AtEnd<E>(pos)) {
    pos = ReadToken<E>(pos, token);
    if (pos == nullptr) return false;
    switch (token.type) {
      case kSelfClosing:
      case kStartElement: {
        if (current == nullptr) return false;
        const bool start = token.type == kStartElement;
        if (state_.root_pending) {
          if (!ReadMarkup<E>(token, root)) return false;
          state_.root_pending = false;
          if (start) {
            open.push_back(root);
          } else {
            current = nullptr;  // only comments and white space may follow
          }
          break;
        }
        if (start && open.size() >= static_cast<std::size_t>(XMLTag::kMaxDepth)) return false;
        XMLTag* child = NewElement(current);
        if (!ReadMarkup<E>(token, child)) {
          delete child;
          return false;
        }
        current->children_.push_back(child);
        if (start) {
          open.push_back(child);
          current = child;
        }
        break;
      }
      case kEndElement:
        if (open.empty() || current == nullptr) return false;
        if (!EndMatches<E>(token, current->NameView())) return false;
        open.pop_back();
        current = open.empty() ? nullptr : open.back();
        break;
      case kText:
        if (current == nullptr || state_.root_pending) return false;
        current->SetValueView(ConvertText<E>(token.begin, token.end));
        break;
      default:  // comments, and the end of the input
        break;
    }
  }
  return open.empty() && !state_.root_pending;
}

// --- XMLTag: reading a document ---

bool XMLTag::Parse(XOBRA_CString text) {
  // The code units in memory order (little-endian on the platforms we run on).
  return ParseBytes(text.GetString(), static_cast<std::uint32_t>(text.GetByteLength()));
}

bool XMLTag::ParseBytes(const void* data, std::uint32_t count) {
  if (data == nullptr || count < 4) return false;
  XMLParseState& state = *SharedState();
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::uint8_t* end = p + count;
  if (p[0] == 0xFE && p[1] == 0xFF) {
    state.wide = true;
    state.big_endian = true;
    p += 2;
  } else if (p[0] == 0xFF && p[1] == 0xFE) {
    state.wide = true;
    state.big_endian = false;
    p += 2;
  } else if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    state.wide = false;
    p += 3;
  } else {
    state.wide = p[0] == 0 || p[1] == 0 || p[2] == 0;
    state.big_endian = false;
  }
  if (state.wide) end = p + ((end - p) & ~static_cast<std::ptrdiff_t>(1));  // a lone last byte is no unit
  state.end = end;
  state.root_pending = true;

  // Elements, attributes and text of the document go to this element's
  // arena, made on the first parse (an element the reader made has one).
  MarkArenaChanged();
  if (!arena_ && arena_owner_ != nullptr) arena_ = arena_owner_->shared_from_this();
  if (!arena_) {
    arena_ = std::make_shared<XMLArena>();
    arena_->state = state_;
  }
  bool ok = false;
  try {
    XMLTreeBuilder builder(state, arena_);
    if (!state.wide) {
      ok = builder.ParseDocument<NarrowInput>(this, p);
    } else if (state.big_endian) {
      ok = builder.ParseDocument<WideInput<true>>(this, p);
    } else {
      ok = builder.ParseDocument<WideInput<false>>(this, p);
    }
  } catch (const platform::Exception&) {
    ok = false;  // a text too long for a string
  }
  state.end = nullptr;
  if (!ok) Clear();
  return ok;
}
