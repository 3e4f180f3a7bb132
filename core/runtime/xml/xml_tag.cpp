#include "core/runtime/xml/xml_tag.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/exception.h"
#include "platform/text/code_page.h"
#include "platform/text/wcrt.h"

namespace {

constexpr std::uint32_t kCodePageUtf7 = 65000;
constexpr std::uint32_t kCodePageUtf8 = 65001;

// White space of the tokenizer and of the tag reader.
constexpr bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Characters that may not stand in an element or attribute name.
constexpr bool IsForbiddenInName(char16_t c) {
  return c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'&';
}

XOBRA_CString FromView(std::u16string_view text) { return XOBRA_CString(text); }

// UTF-7 (RFC 2152) into UTF-16: direct characters pass through, "+-" is a
// plus sign, "+" opens a modified-base64 run of 16-bit units that ends at the
// first character outside the base64 alphabet (a "-" there is absorbed).
std::u16string DecodeUtf7(std::string_view in) {
  auto value = [](unsigned char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i++]);
    if (c != '+') {
      out.push_back(c);
      continue;
    }
    if (i < in.size() && in[i] == '-') {
      out.push_back(u'+');
      ++i;
      continue;
    }
    std::uint32_t bits = 0;
    int count = 0;
    while (i < in.size()) {
      const int v = value(static_cast<unsigned char>(in[i]));
      if (v < 0) break;
      ++i;
      bits = ((bits << 6) | static_cast<std::uint32_t>(v)) & 0x3FFFFF;
      count += 6;
      if (count >= 16) {
        count -= 16;
        out.push_back(static_cast<char16_t>((bits >> count) & 0xFFFF));
      }
    }
    if (i < in.size() && in[i] == '-') ++i;
  }
  return out;
}

// 8-bit text of a code page into UTF-16, into `out` of room for `count`
// units (no 8-bit text of these code pages gives more units than bytes);
// answers the units written, 0 when nothing converts.
std::size_t ConvertBytes(std::uint32_t codePage, const std::uint8_t* begin, std::size_t count, char16_t* out) {
  if (codePage != kCodePageUtf7) {
    // Every code page read here keeps ASCII as it is; widen it eight bytes
    // at a time while no byte has its top bit set.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
      if (_mm_movemask_epi8(chunk) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
    }
#endif
    for (; i + 8 <= count; i += 8) {
      std::uint64_t chunk;
      std::memcpy(&chunk, begin + i, 8);
      if (chunk & 0x8080808080808080ull) break;
      for (int k = 0; k < 8; ++k) out[i + k] = begin[i + k];
    }
    for (; i < count; ++i) {
      const std::uint8_t c = begin[i];
      if (c >= 0x80) break;
      out[i] = c;
    }
    if (i == count) return count;
  }
  const std::string_view source(reinterpret_cast<const char*>(begin), count);
  if (codePage == kCodePageUtf7) {
    const std::u16string text = DecodeUtf7(source);
    const std::size_t n = std::min(text.size(), count);
    std::memcpy(out, text.data(), n * sizeof(char16_t));
    return n;
  }
  return platform::text::MultiByteToWideChar(codePage, source, out, count);
}

// Reading of the input in each of its three forms.
struct Narrow {
  static constexpr int kStep = 1;
  static char16_t At(const std::uint8_t* p) { return *p; }
  // The first `c` in [p, end), or null. (The input ends before its first
  // zero character, so none is met here.)
  static const std::uint8_t* Find(const std::uint8_t* p, const std::uint8_t* end, char c) {
    if (p >= end) return nullptr;
    return static_cast<const std::uint8_t*>(std::memchr(p, c, static_cast<std::size_t>(end - p)));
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
#if defined(__SSE2__)
    if (state.code_page != kCodePageUtf7) {
      const __m128i zero = _mm_setzero_si128();
      std::size_t i = 0;
      while (begin + i + 16 <= limit) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        const std::size_t valid = count - i < 16 ? count - i : 16;
        if ((static_cast<unsigned>(_mm_movemask_epi8(chunk)) & ((1u << valid) - 1)) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(chunk, zero));
        i += valid;
        if (i == count) return count;
      }
    }
#else
    (void)limit;
#endif
    return ConvertBytes(state.code_page, begin, count, out);
  }
};

template <bool kBigEndian>
struct Wide {
  static constexpr int kStep = 2;
  static char16_t At(const std::uint8_t* p) {
    return kBigEndian ? static_cast<char16_t>((p[0] << 8) | p[1]) : static_cast<char16_t>(p[0] | (p[1] << 8));
  }
  static const std::uint8_t* Find(const std::uint8_t* p, const std::uint8_t* end, char c) {
    for (; p < end; p += 2) {
      if (At(p) == static_cast<char16_t>(c)) return p;
    }
    return nullptr;
  }
  static const std::uint8_t* FindZero(const std::uint8_t* p, const std::uint8_t* end) {
    for (; p < end; p += 2) {
      if (p[0] == 0 && p[1] == 0) return p;
    }
    return end;
  }
  static std::size_t MaxUnits(const std::uint8_t* begin, const std::uint8_t* end) {
    return static_cast<std::size_t>(end - begin) / 2;
  }
  static std::size_t Convert(const XMLParseState&, const std::uint8_t* begin, const std::uint8_t* end,
                             char16_t* out) {
    const std::size_t units = static_cast<std::size_t>(end - begin) / 2;
    for (std::size_t i = 0; i < units; ++i) out[i] = At(begin + 2 * i);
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

namespace {

struct alignas(std::max_align_t) ArenaBlock {
  ArenaBlock* next;
};

constexpr std::size_t kArenaBlockSize = 64 * 1024;

}  // namespace

// The reader's memory: blocks that elements, attributes and converted text
// are carved from, all freed together. Shared by the elements of one parse.
class XMLArena : public std::enable_shared_from_this<XMLArena> {
 public:
  // The state of the tree whose parse made this arena.
  std::shared_ptr<XMLParseState> state;
  // No element made here has been given anything from outside the arena (a
  // child or attribute made by new, a moved-in element, a parse of its own):
  // dropping the arena then releases the whole document at once.
  bool pristine = true;

  XMLArena() = default;
  XMLArena(const XMLArena&) = delete;
  XMLArena& operator=(const XMLArena&) = delete;
  ~XMLArena() {
    for (StringsNode* n = strings_; n != nullptr; n = n->next) n->strings.~XMLStrings();
    while (blocks_ != nullptr) {
      ArenaBlock* next = blocks_->next;
      ::operator delete(blocks_);
      blocks_ = next;
    }
  }

  XMLStrings* NewStrings() {
    auto* node = new (Allocate(sizeof(StringsNode), alignof(StringsNode))) StringsNode();
    node->next = strings_;
    strings_ = node;
    return &node->strings;
  }

  // `bytes` aligned to `align` (a power of two, at most that of any type).
  void* Allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t)) {
    auto at = (reinterpret_cast<std::uintptr_t>(next_) + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
    if (next_ == nullptr || at + bytes > reinterpret_cast<std::uintptr_t>(end_)) {
      Grow(bytes);
      at = reinterpret_cast<std::uintptr_t>(next_);
    }
    next_ = reinterpret_cast<char*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }
  // Room for `units` characters; the unused tail of the last text taken
  // can be given back with ShrinkText.
  char16_t* AllocateText(std::size_t units) {
    return static_cast<char16_t*>(Allocate(units * sizeof(char16_t), alignof(char16_t)));
  }
  void ShrinkText(char16_t* text, std::size_t reserved, std::size_t used) {
    if (reinterpret_cast<char*>(text + reserved) == next_) next_ = reinterpret_cast<char*>(text + used);
  }

 private:
  void Grow(std::size_t bytes) {
    const std::size_t size = std::max(kArenaBlockSize, bytes + sizeof(ArenaBlock));
    auto* block = static_cast<ArenaBlock*>(::operator new(size));
    block->next = blocks_;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block) + sizeof(ArenaBlock);
    end_ = reinterpret_cast<char*>(block) + size;
  }

  struct StringsNode {
    XMLStrings strings;
    StringsNode* next = nullptr;
  };

  ArenaBlock* blocks_ = nullptr;
  StringsNode* strings_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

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
    while (p < state_.end && IsSpace(E::At(p))) p += E::kStep;
    return p;
  }
  template <class E>
  bool ReadDeclaration(const std::uint8_t*& pos);
  template <class E>
  const std::uint8_t* ReadToken(const std::uint8_t* pos, Token& token);
  template <class E>
  bool ReadMarkup(const Token& token, XMLTag* element);
  template <class S>
  bool ParseTagToken(const S& source, XMLTag* element);
  template <class E>
  bool EndMatches(const Token& token, std::u16string_view name);
  XMLTag* NewElement(XMLTag* parent);

  XMLParseState& state_;
  std::shared_ptr<XMLArena> arena_;
  bool converted_markup_ = false;  // UTF-7 input
  std::vector<std::u16string_view> pending_;  // attribute names and values of the tag being read
  std::u16string scratch_;                    // end-element text
};

namespace {

// Markup read on the input itself.
template <class E>
struct RawMarkup {
  XMLTreeBuilder& builder;
  const std::uint8_t* p;
  std::size_t n;  // units

  std::size_t Size() const { return n; }
  char16_t At(std::size_t i) const { return E::At(p + i * E::kStep); }
  std::size_t Find(char16_t c, std::size_t from) const {
    if constexpr (E::kStep == 1) {
      const void* found = from < n ? std::memchr(p + from, c, n - from) : nullptr;
      return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - p)
                   : std::u16string_view::npos;
    } else {
      for (std::size_t i = from; i < n; ++i) {
        if (At(i) == c) return i;
      }
      return std::u16string_view::npos;
    }
  }
  std::u16string_view Name(std::size_t i, std::size_t j) const {
    return builder.ConvertText<E>(p + i * E::kStep, p + j * E::kStep);
  }
  std::u16string_view Value(std::size_t i, std::size_t j) const {
    return builder.ConvertText<E>(p + i * E::kStep, p + j * E::kStep);
  }
};

// Markup converted whole beforehand (into the arena).
struct ConvertedMarkup {
  std::u16string_view text;

  std::size_t Size() const { return text.size(); }
  char16_t At(std::size_t i) const { return text[i]; }
  std::size_t Find(char16_t c, std::size_t from) const { return text.find(c, from); }
  std::u16string_view Name(std::size_t i, std::size_t j) const { return text.substr(i, j - i); }
  std::u16string_view Value(std::size_t i, std::size_t j) const { return text.substr(i, j - i); }
};

}  // namespace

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
  if (converted_markup_) return ParseTagToken(ConvertedMarkup{token.text}, element);
  return ParseTagToken(RawMarkup<E>{*this, token.begin, static_cast<std::size_t>(token.end - token.begin) / E::kStep},
                 element);
}

template <class S>
bool XMLTreeBuilder::ParseTagToken(const S& source, XMLTag* element) {
  element->ClearAttributes();
  const std::size_t n = source.Size();
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < n && IsSpace(source.At(i))) ++i;
  };
  skipSpace();
  std::size_t start = i;
  char16_t c = 0;
  while (i < n && (c = source.At(i)) != u' ' && c != u'/') {
    if (IsForbiddenInName(c)) return false;
    ++i;
  }
  if (i == start) return false;
  element->SetNameView(source.Name(start, i));
  if (i >= n || source.At(i) != u' ') return true;

  // Names and values are collected first, so the list is allocated once.
  pending_.clear();
  while (i < n) {
    skipSpace();
    if (i >= n || source.At(i) == u'/') break;
    start = i;
    while (i < n && (c = source.At(i)) != u' ' && c != u'=' && c != u'/') {
      if (IsForbiddenInName(c)) return false;
      ++i;
    }
    // A name that reaches the end or a "/" without "=" is dropped.
    if (i >= n || source.At(i) == u'/') break;
    if (i == start) return false;
    const std::size_t nameEnd = i;
    skipSpace();
    if (i >= n || source.At(i) != u'=') return false;
    ++i;
    skipSpace();
    if (i >= n || (source.At(i) != u'"' && source.At(i) != u'\'')) return false;
    const char16_t quote = source.At(i++);
    const std::size_t close = source.Find(quote, i);
    if (close == std::u16string_view::npos) return false;
    pending_.push_back(source.Name(start, nameEnd));
    pending_.push_back(source.Value(i, close));
    i = close + 1;
  }
  element->attributes_.reserve(element->attributes_.size() + pending_.size() / 2);
  for (std::size_t k = 0; k < pending_.size(); k += 2) {
    auto* attribute = new (arena_->Allocate(sizeof(XMLAttribute), alignof(XMLAttribute))) XMLAttribute();
    attribute->arena_owner_ = arena_.get();
    element->attributes_.push_back(attribute);
    attribute->SetNameView(pending_[k]);
    attribute->SetValueView(pending_[k + 1]);
  }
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
      if (!platform::text::iswspace(c)) break;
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
  while (!text.empty() && platform::text::iswspace(text.back())) text.remove_suffix(1);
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

// --- XMLTag ---

XMLTag::XMLTag(XMLTag* parent) : parent_(parent) {
  state_ = parent ? parent->SharedState() : std::make_shared<XMLParseState>();
}

XMLTag::XMLTag(ReaderMade, XMLTag* parent, XMLArena* arena)
    : attributes_(XMLListAllocator<XMLAttribute*>(arena)), children_(XMLListAllocator<XMLTag*>(arena)), parent_(parent) {
  arena_owner_ = arena;
}

const std::shared_ptr<XMLParseState>& XMLTag::SharedState() const {
  return state_ ? state_ : arena_owner_->state;
}

void* XMLArenaAllocate(XMLArena* arena, std::size_t bytes) { return arena->Allocate(bytes, alignof(void*)); }

XMLStrings* XMLArenaNewStrings(XMLArena* arena) { return arena->NewStrings(); }

XMLTag::~XMLTag() {
  DeleteChildren();
  ClearAttributes();
}

void XMLTag::DeleteChildren() {
  // Without recursion: each element's children join the work list before
  // the element itself is deleted with an empty child list.
  std::vector<XMLTag*> pending(children_.begin(), children_.end());
  children_.clear();
  // Arenas the deleted elements held stay until the end: elements still in
  // the work list may live in them.
  std::vector<std::shared_ptr<XMLArena>> arenas;
  while (!pending.empty()) {
    XMLTag* tag = pending.back();
    pending.pop_back();
    if (tag->arena_owner_ != nullptr && tag->arena_owner_->pristine) {
      // Its whole subtree lives in that arena and holds nothing else.
      if (tag->arena_) arenas.push_back(std::move(tag->arena_));
      continue;
    }
    pending.insert(pending.end(), tag->children_.begin(), tag->children_.end());
    tag->children_.clear();
    if (tag->arena_) {
      arenas.push_back(std::move(tag->arena_));
    } else if (tag->arena_owner_ != nullptr && tag->attributes_.size() == tag->reader_attributes_) {
      // An element the reader made that holds nothing outside its arena is
      // left to the arena.
      continue;
    }
    delete tag;
  }
}

void XMLTag::ClearAttributes() {
  // Attributes the reader made go with its arena; the others are deleted.
  for (std::size_t i = reader_attributes_; i < attributes_.size(); ++i) delete attributes_[i];
  attributes_.clear();
  reader_attributes_ = 0;
}

void XMLTag::Clear() {
  DeleteChildren();
  ClearAttributes();
  SetNameView({});
  SetValueView({});
  // Nothing of this element lives in the reader's memory any more, unless
  // the element itself does.
  if (arena_owner_ == nullptr) arena_.reset();
}

std::shared_ptr<void> XMLTag::DetachKeepAlive() { return std::move(arena_); }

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
      ok = builder.ParseDocument<Narrow>(this, p);
    } else if (state.big_endian) {
      ok = builder.ParseDocument<Wide<true>>(this, p);
    } else {
      ok = builder.ParseDocument<Wide<false>>(this, p);
    }
  } catch (const platform::Exception&) {
    ok = false;  // a text too long for a string
  }
  state.end = nullptr;
  if (!ok) Clear();
  return ok;
}

void XMLTag::MarkArenaChanged() {
  if (arena_owner_ != nullptr) arena_owner_->pristine = false;
}

XMLTag* XMLTag::AddChild(const XOBRA_CString& name) {
  MarkArenaChanged();
  auto* child = new XMLTag(this);
  child->SetName(name);
  children_.push_back(child);
  return child;
}

void XMLTag::AppendChild(XMLTag* child) {
  if (child == nullptr || child == this) return;
  for (const XMLTag* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (ancestor == child) return;  // would make a cycle
  }
  MarkArenaChanged();
  if (child->parent_ != nullptr) {
    auto& siblings = child->parent_->children_;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
      if (*it == child) {
        siblings.erase(it);
        break;
      }
    }
  }
  children_.push_back(child);
  child->parent_ = this;
  // An element the reader made keeps its document's memory alive wherever
  // it goes.
  if (child->arena_owner_ != nullptr && !child->arena_) child->arena_ = child->arena_owner_->shared_from_this();
}

XMLAttribute* XMLTag::AddAttribute(const XOBRA_CString& name, const XOBRA_CString& value) {
  MarkArenaChanged();
  auto* attribute = new XMLAttribute();
  attributes_.push_back(attribute);
  attribute->SetName(name);
  attribute->SetValue(value);
  return attribute;
}

void XMLTag::AppendAttribute(XMLAttribute* attribute) {
  if (attribute == nullptr) return;
  MarkArenaChanged();
  attributes_.push_back(attribute);
}

XMLAttribute* XMLTag::GetAttribute(const char16_t* name) const {
  return GetAttribute(name ? std::u16string_view(name) : std::u16string_view());
}

XMLAttribute* XMLTag::GetAttribute(std::u16string_view name) const {
  for (XMLAttribute* attribute : attributes_) {
    if (attribute->NameView() == name) return attribute;
  }
  return nullptr;
}

XMLAttribute* XMLTag::SetAttribute(const XOBRA_CString& name, const XOBRA_CString& value) {
  if (XMLAttribute* attribute = GetAttribute(name.View())) {
    attribute->SetValue(value);
    return attribute;
  }
  return AddAttribute(name, value);
}

XMLAttribute* XMLTag::SetAttributeInt(const XOBRA_CString& name, int value) {
  const std::string digits = std::to_string(value);
  return SetAttribute(name, FromView(std::u16string(digits.begin(), digits.end())));
}

XMLAttribute* XMLTag::SetAttributeInt64(const XOBRA_CString& name, std::int64_t value) {
  const std::string digits = std::to_string(value);
  return SetAttribute(name, FromView(std::u16string(digits.begin(), digits.end())));
}

XOBRA_CString XMLTag::GetAttributeText(const char16_t* name) const {
  const XMLAttribute* attribute = GetAttribute(name);
  return attribute ? attribute->GetValue() : XOBRA_CString();
}

bool XMLTag::GetAttributeInt(const char16_t* name, int& value) const {
  const XMLAttribute* attribute = GetAttribute(name);
  if (attribute == nullptr) return false;
  value = platform::text::_wtoi(attribute->GetValue().GetString());
  return true;
}

bool XMLTag::GetAttributeInt64(const char16_t* name, std::int64_t& value) const {
  const XMLAttribute* attribute = GetAttribute(name);
  if (attribute == nullptr) return false;
  value = platform::text::_wtoi64(attribute->GetValue().GetString());
  return true;
}

XMLTag* XMLTag::FindChildTag(const char16_t* name) const {
  return FindChildTag(name ? std::u16string_view(name) : std::u16string_view());
}

XMLTag* XMLTag::FindChildTag(std::u16string_view name) const {
  for (XMLTag* child : children_) {
    if (child->NameView() == name) return child;
  }
  return nullptr;
}

void XMLTag::Write(std::u16string& out) const {
  // Writes the start of an element; true when it stays open for its text
  // and children.
  auto open = [&out](const XMLTag* tag) {
    out += u'<';
    out += tag->NameView();
    for (const XMLAttribute* attribute : tag->attributes_) {
      out += u' ';
      out += attribute->NameView();
      out += u"=\"";
      // A value read from apostrophes may hold a double quote, which would
      // end the value early; it is written as its entity.
      const std::u16string_view value = attribute->RawValueView();
      if (value.find(u'"') == std::u16string_view::npos) {
        out += value;
      } else {
        for (char16_t c : value) {
          if (c == u'"') {
            out += u"&quot;";
          } else {
            out += c;
          }
        }
      }
      out += u'"';
    }
    if (tag->children_.empty() && tag->RawValueView().empty()) {
      out += u"/>";
      return false;
    }
    out += u'>';
    out += tag->RawValueView();
    return true;
  };
  struct Frame {
    const XMLTag* tag;
    std::size_t next;
  };
  if (!open(this)) return;
  std::vector<Frame> stack{{this, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next < frame.tag->children_.size()) {
      const XMLTag* child = frame.tag->children_[frame.next++];
      if (open(child)) stack.push_back({child, 0});
    } else {
      out += u"</";
      out += frame.tag->NameView();
      out += u'>';
      stack.pop_back();
    }
  }
}

XOBRA_CString XMLTag::ToString() const {
  std::u16string out;
  Write(out);
  return FromView(out);
}
