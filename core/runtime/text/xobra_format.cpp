// XOBRA_CString::Format: a printf-family formatter on UTF-16 text with the C
// runtime's wide-character directives. The same parser runs twice: once to
// measure, once to write into a block of exactly the measured length.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/exception.h"
#include "platform/text/code_page.h"

namespace {

// Ceiling for the output in units, 1073741791, well inside int, which the string class uses for
// lengths. A counter standing one above it marks a text that is too long.
constexpr long long kMaxOutput = (INT_MAX - 64) / 2;

// Counts units; stops counting (and reports failure) past kMaxOutput.
class CountSink {
 public:
  void Put(char16_t) { Add(1); }
  void Fill(char16_t, long long n) { Add(n); }
  void Write(const char16_t*, long long n) { Add(n); }
  void WriteAscii(const char*, long long n) { Add(n); }
  long long Count() const { return count_; }
  bool Overflow() const { return count_ > kMaxOutput; }

 private:
  // The sum saturates one past the limit, so it cannot wrap however many directives follow, and
  // Overflow stays true once reached. Non-positive lengths add nothing, which lets callers pass a
  // computed count unchecked.
  void Add(long long n) {
    if (n > 0) count_ = std::min(count_ + n, kMaxOutput + 1);
  }
  long long count_ = 0;
};

// Writes into a buffer of the measured size; never past `end`.
class WriteSink {
 public:
  WriteSink(char16_t* out, char16_t* end) : out_(out), end_(end) {}
  void Put(char16_t c) {
    if (out_ < end_) *out_++ = c;
  }
  void Fill(char16_t c, long long n) {
    for (; n > 0 && out_ < end_; --n) *out_++ = c;
  }
  void Write(const char16_t* s, long long n) {
    for (long long i = 0; i < n && out_ < end_; ++i) *out_++ = s[i];
  }
  void WriteAscii(const char* s, long long n) {
    for (long long i = 0; i < n && out_ < end_; ++i) *out_++ = static_cast<unsigned char>(s[i]);
  }
  long long Count() const { return 0; }
  bool Overflow() const { return false; }

 private:
  char16_t* out_;
  char16_t* end_;
};

enum class Size { Default, Char, Short, Long, LongLong, Wide, Narrow };

// One parsed directive between '%' and its conversion letter. Width 0 means no padding, while
// precision 0 is a real request and differs from the -1 of a missing one.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  long long width = 0;
  long long precision = -1;  // -1: not given
  Size size = Size::Default;
};

// Advances p past the digits and returns 0 when there are none, so "%.f" means precision 0. The
// value saturates one past kMaxOutput while the remaining digits are still consumed; Run then
// refuses the directive by its range check.
long long ReadNumber(const char16_t*& p) {
  long long n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = std::min(n * 10 + (*p - u'0'), kMaxOutput + 1);
    ++p;
  }
  return n;
}

template <class Sink>
void Pad(Sink& sink, const Directive& directive, long long contentLength, bool before, char16_t fill = u' ') {
  long long pad = directive.width - contentLength;
  if (pad <= 0) return;
  // Called once before and once after the content; the comparison lets just one of the two calls
  // write. With width 5 and 3 units of content, two fill units go in front, or behind when '-' was
  // given.
  if (before != directive.left) sink.Fill(fill, pad);
}

// Text of `n` units with width padding (the '0' flag pads text with zeros,
// as the C runtime of the platform does).
template <class Sink>
void EmitText(Sink& sink, const Directive& directive, const char16_t* s, long long n) {
  char16_t fill = (directive.zero && !directive.left) ? u'0' : u' ';
  Pad(sink, directive, n, true, fill);
  sink.Write(s, n);
  Pad(sink, directive, n, false);
}

// Lays out one integer as space padding, prefix, zeros and digits. Digits are produced lowest
// first into the array and written backwards; 64 bits take at most 22 of them in octal, the
// longest form used here. The value 0 yields no digit in the loop, so its "0" comes from the
// minimum digit count.
template <class Sink>
void EmitInteger(Sink& sink, const Directive& directive, unsigned long long magnitude, bool negative, bool isSigned,
                 int base, bool upper) {
  char digits[72];
  int nd = 0;
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned long long v = magnitude; v != 0; v /= static_cast<unsigned>(base)) {
    digits[nd++] = alphabet[v % static_cast<unsigned>(base)];
  }
  // Minimum digit count: the precision (default 1; 0 with the value 0 writes no digit).
  long long minDigits = directive.precision >= 0 ? directive.precision : 1;
  char prefix[3] = {0, 0, 0};
  int np = 0;
  if (isSigned) {
    if (negative) {
      prefix[np++] = '-';
    } else if (directive.plus) {
      prefix[np++] = '+';
    } else if (directive.space) {
      prefix[np++] = ' ';
    }
  }
  if (directive.alternate && base == 16 && magnitude != 0) {
    prefix[np++] = '0';
    prefix[np++] = upper ? 'X' : 'x';
  }
  long long zeros = std::max<long long>(0, minDigits - nd);
  // The '#' flag makes octal output begin with 0, adding one zero just when the precision has
  // supplied none: 8 prints as 010. With precision 0 and value 0 it restores the single 0 that
  // would otherwise vanish.
  if (directive.alternate && base == 8 && zeros == 0 && (nd == 0 || digits[nd - 1] != '0')) zeros = 1;
  long long body = np + zeros + nd;
  // The '0' flag turns the missing width into zeros after the sign or prefix; '-' or an explicit
  // precision cancels it. For "%+06d" and 42, the sign and two digits make a body of 3, so 3 zeros
  // are added and the result is +00042.
  if (directive.zero && !directive.left && directive.precision < 0 && directive.width > body) {
    zeros += directive.width - body;
    body = directive.width;
  }
  Pad(sink, directive, body, true);
  sink.WriteAscii(prefix, np);
  sink.Fill(u'0', zeros);
  for (int i = nd - 1; i >= 0; --i) sink.Put(static_cast<char16_t>(digits[i]));
  Pad(sink, directive, body, false);
}

// Formats one floating value through a rebuilt format that holds the flags and ".*", leaving '-',
// '0' and the width to the code below. snprintf runs twice, to measure and to fill. A failed
// conversion or a precision above 100000 returns false, which makes Run refuse the whole format.
template <class Sink>
bool EmitDouble(Sink& sink, const Directive& directive, double value, char16_t type) {
  // The digits come from the C library (no width: padding is done here so a
  // width of any size costs no buffer).
  if (directive.precision > 100000) return false;
  char format[16];
  int n = 0;
  format[n++] = '%';
  if (directive.plus) format[n++] = '+';
  if (directive.space) format[n++] = ' ';
  if (directive.alternate) format[n++] = '#';
  format[n++] = '.';
  format[n++] = '*';
  format[n++] = static_cast<char>(type);
  format[n] = 0;
  // A negative precision passed through ".*" counts as omitted, so %a writes as many hexadecimal
  // digits as the exact value needs; the other conversions get the standard 6.
  int precision = directive.precision < 0 ? (type == u'a' || type == u'A' ? -1 : 6) : static_cast<int>(directive.precision);
  // Always the "C" locale's decimal point, whatever locale the process set.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(nullptr);
  int needed = std::snprintf(nullptr, 0, format, precision, value);
  std::string text(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
  if (needed > 0) std::snprintf(text.data(), text.size(), format, precision, value);
  if (cLocale) uselocale(previous);
  if (needed <= 0) return false;
  text.resize(static_cast<std::size_t>(needed));
  long long length = needed;
  long long pad = directive.width > length ? directive.width - length : 0;
  if (pad > 0 && directive.left) {
    sink.WriteAscii(text.data(), length);
    sink.Fill(u' ', pad);
  } else if (pad > 0 && directive.zero && std::isfinite(value)) {
    // Zeros go after the sign and any "0x" prefix.
    std::size_t lead = 0;
    // For "%08.2f" and -3.5 the text is -3.50, 5 long, so pad is 3 and lead is 1: the output is
    // -0003.50.
    if (lead < text.size() && (text[lead] == '-' || text[lead] == '+' || text[lead] == ' ')) ++lead;
    if (lead + 1 < text.size() && text[lead] == '0' && (text[lead + 1] == 'x' || text[lead + 1] == 'X')) lead += 2;
    sink.WriteAscii(text.data(), static_cast<long long>(lead));
    sink.Fill(u'0', pad);
    sink.WriteAscii(text.data() + lead, length - static_cast<long long>(lead));
  } else {
    sink.Fill(u' ', pad);
    sink.WriteAscii(text.data(), length);
  }
  return true;
}

// A limit of 0 or more caps the bytes read, so the text need not be terminated within it; a
// negative limit reads up to the zero.
std::u16string Narrow(const char* s, long long limit) {
  std::size_t n = 0;
  while ((limit < 0 || static_cast<long long>(n) < limit) && s[n] != 0) ++n;
  return platform::text::ToUtf16(platform::text::CP_THREAD_ACP, std::string_view(s, n));
}

// Returns false when the format is rejected.
template <class Sink>
bool Run(Sink& sink, const char16_t* format, std::va_list args) {
  // Walks the format once, sending literal runs and converted arguments to the sink in order. Both
  // passes must consume the arguments identically, so what is read from `args` may depend on the
  // format and the argument values, not on the sink.
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p != 0 && *p != u'%') ++p;
      sink.Write(run, p - run);
      continue;
    }
    ++p;  // past '%'
    Directive directive;
    for (;; ++p) {
      if (*p == u'-') directive.left = true;
      else if (*p == u'+') directive.plus = true;
      else if (*p == u' ') directive.space = true;
      else if (*p == u'#') directive.alternate = true;
      else if (*p == u'0') directive.zero = true;
      else break;
    }
    if (*p == u'*') {
      ++p;
      int w = va_arg(args, int);
      if (w < 0) {
        directive.left = true;
        // Widened before the negation, so INT_MIN has a valid positive counterpart.
        directive.width = -static_cast<long long>(w);
      } else {
        directive.width = w;
      }
    } else {
      directive.width = ReadNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        int pr = va_arg(args, int);
        directive.precision = pr < 0 ? -1 : pr;
      } else {
        directive.precision = ReadNumber(p);
      }
    }
    if (directive.width > kMaxOutput || directive.precision > kMaxOutput) return false;
    // Size prefixes.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
      // I64 and I32 are matched before the bare I, which would otherwise swallow the letter and
      // leave the digit 6 or 3 as an unknown conversion.
      directive.size = Size::LongLong;
      p += 3;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
      directive.size = Size::Long;
      p += 3;
    } else if (*p == u'I' || *p == u'j' || *p == u'z' || *p == u't') {
      directive.size = Size::LongLong;
      ++p;
    } else if (p[0] == u'h' && p[1] == u'h') {
      directive.size = Size::Char;
      p += 2;
    } else if (*p == u'h') {
      directive.size = Size::Short;
      ++p;
    } else if (p[0] == u'l' && p[1] == u'l') {
      directive.size = Size::LongLong;
      p += 2;
    } else if (*p == u'l') {
      directive.size = Size::Long;
      ++p;
    } else if (*p == u'w') {
      directive.size = Size::Wide;
      ++p;
    } else if (*p == u'L') {
      ++p;
    }
    char16_t type = *p;
    if (type == 0) return false;  // a directive cut off by the end of the format
    ++p;
    switch (type) {
      case u'%':
        sink.Put(u'%');
        break;
      case u'd':
      case u'i': {
        long long v;
        switch (directive.size) {
          // A char or short argument arrives promoted to int, and the cast cuts it back to its
          // width: 300 under %hhd prints as 44.
          case Size::Char: v = static_cast<signed char>(va_arg(args, int)); break;
          case Size::Short: v = static_cast<short>(va_arg(args, int)); break;
          case Size::LongLong: v = va_arg(args, long long); break;
          // The l prefix ends up here too and reads an int, so a 64-bit argument needs ll, I64, I,
          // j, z or t.
          default: v = va_arg(args, int); break;
        }
        // Negation in unsigned arithmetic is defined for the smallest long long too, giving 2^63.
        unsigned long long magnitude = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                             : static_cast<unsigned long long>(v);
        EmitInteger(sink, directive, magnitude, v < 0, true, 10, false);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long v;
        switch (directive.size) {
          case Size::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Size::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Size::LongLong: v = va_arg(args, unsigned long long); break;
          default: v = va_arg(args, unsigned); break;
        }
        int base = type == u'u' ? 10 : type == u'o' ? 8 : 16;
        EmitInteger(sink, directive, v, false, false, base, type == u'X');
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(args, int);
        // An h or hh prefix forces 8-bit input and l or w forces UTF-16; without one of these,
        // lower-case c is UTF-16 and upper-case C is 8-bit. The s and S conversions below follow
        // the same rule.
        bool narrow = directive.size == Size::Short || directive.size == Size::Char || (type == u'C' && directive.size != Size::Long && directive.size != Size::Wide);
        char16_t unit;
        if (narrow) {
          char byte = static_cast<char>(v);
          std::u16string u = platform::text::ToUtf16(platform::text::CP_THREAD_ACP, std::string_view(&byte, 1));
          unit = u.empty() ? u'?' : u[0];
        } else {
          unit = static_cast<char16_t>(v);
        }
        EmitText(sink, directive, &unit, 1);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = directive.size == Size::Short || directive.size == Size::Char || (type == u'S' && directive.size != Size::Long && directive.size != Size::Wide);
        if (narrow) {
          const char* s = va_arg(args, const char*);
          std::u16string u = s ? Narrow(s, directive.precision) : std::u16string(u"(null)");
          long long n = static_cast<long long>(u.size());
          // The precision has already limited the bytes read; this also limits the units, and it
          // clips the "(null)" text, so "%.3S" with a null pointer prints (nu.
          if (directive.precision >= 0) n = std::min(n, directive.precision);
          EmitText(sink, directive, u.data(), n);
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          if (s == nullptr) s = u"(null)";
          long long n = 0;
          // Never read past the precision: the text need not be terminated there.
          while ((directive.precision < 0 || n < directive.precision) && s[n] != 0) {
            ++n;
            if (n > kMaxOutput) return false;
          }
          EmitText(sink, directive, s, n);
        }
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        double v = va_arg(args, double);
        if (!EmitDouble(sink, directive, v, type)) return false;
        break;
      }
      case u'p': {
        void* v = va_arg(args, void*);
        Directive pointerDirective = directive;
        // Full width in hexadecimal: 16 digits for 8-byte pointers. An explicit precision also
        // switches off the '0' flag in EmitInteger, so a larger width pads with spaces.
        pointerDirective.precision = static_cast<long long>(sizeof(void*) * 2);
        pointerDirective.alternate = false;
        EmitInteger(sink, pointerDirective, reinterpret_cast<std::uintptr_t>(v), false, false, 16, true);
        break;
      }
      default:
        // Unknown conversions and %n (which writes through a pointer) are refused.
        return false;
    }
    if (sink.Overflow()) return false;
  }
  return !sink.Overflow();
}

}  // namespace

void XOBRA_CString::Format(const char16_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  try {
    FormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

// Measures, allocates once, then writes. A rejected or too long format throws E_FAIL after the
// measuring pass, before this string is touched, so its old text survives.
void XOBRA_CString::FormatV(const char16_t* format, std::va_list args) {
  if (format == nullptr) platform::ThrowHResult(platform::E_FAIL);
  CountSink counter;
  std::va_list measure;
  va_copy(measure, args);
  bool ok = Run(counter, format, measure);
  va_end(measure);
  if (!ok) platform::ThrowHResult(platform::E_FAIL);
  int length = static_cast<int>(counter.Count());
  // A fresh block: an argument may point into this string's own text.
  XOBRA_CString result(GetAllocator());
  if (length > 0) {
    char16_t* out = result.GetBuffer(length);
    WriteSink writer(out, out + length);
    std::va_list write;
    va_copy(write, args);
    Run(writer, format, write);
    va_end(write);
    result.ReleaseBuffer(length);
  }
  *this = std::move(result);
}
