/*
 * Builds live object trees from XAML markup and converts attribute text to typed values.
 * LoadComponent and LoadXaml obtain a parsed document and hand its root to a Loader, which walks
 * the nodes recursively: create the object, apply attributes, attach it to its parent, wire its
 * connection id, then build its children. Bindings, and styles whose setters hold bindings, are
 * queued and applied once the tree stands. Templates are kept as markup and built by a fresh
 * Loader on each expansion. What a node resolves to is memoised in the document, so that part must
 * stay on the UI thread.
 */
#include "platform/xaml/markup/xaml_loader.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

#include "platform/resources/package_root.h"
#include "platform/resources/string_resources.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/media/animation/animation.h"
#include "platform/xaml/media/media.h"
#include "platform/xaml/navigation/navigation_args.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/style.h"

namespace platform::xaml::markup {
namespace {

constexpr const char* kPresentationNs = "http://schemas.microsoft.com/winfx/2006/xaml/presentation";
constexpr const char* kXamlNs = "http://schemas.microsoft.com/winfx/2006/xaml";
constexpr const char* kCompatNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";


// A member of an object by name: a registered member or a dependency property.
struct Target {
  // When set, it wins over dp: SetTarget calls the member's setter and doesn't touch the property
  // itself.
  XamlMemberRef member;
  // May be set beside member. ApplyText needs it to accept a binding, since a binding attaches to
  // a dependency property and not to a plain setter.
  Ref<DependencyProperty> dp;
  // Full type name of the value, used as the key into Converters() when the value comes as text.
  String type;
};

// What a later load of the same markup node repeats without resolving again:
// the type, each attribute's meaning (directive, member found, and the
// converted value when it is an immutable box, shared by every load), the
// content property, and for a property element its member.
struct AttrPlan {
  enum class Kind : std::uint8_t { Key, Uid, Name, ConnectionId, SetterProperty, SetterValue, Member };
  Kind kind = Kind::Member;
  // The raw attribute value, kept because markup extensions are evaluated again on each load.
  String text;
  // Filled for Kind::Member alone; the other kinds are handled by their own methods.
  Target target;
  std::int32_t connection_id = 0;
  // Stays null for values that are not boxes, such as a brush made from a colour name, so each
  // load converts those afresh and no two objects share one.
  Ref<Object> constant;  // the converted value, when it is a box
};
// Serves two sorts of node. An element uses the type, attribute, content and attach fields; a
// property element uses just member and member_type, and its type stays null.
struct NodePlan {
  String type_name;
  Ref<XamlType> type;
  std::vector<AttrPlan> attrs;
  // Set after PlanAttributes has finished without throwing, so a half-filled attrs list is not
  // taken for a complete one.
  bool attrs_planned = false;
  bool content_known = false;
  String content_prop;
  XamlMemberRef content_member;
  // A property element: the member and the type that declares it.
  String member, member_type;
  // How this node's object is added to its parent's member (first use).
  bool attach_known = false;
  // Set when the item goes in through a registered member's adder or setter. If attach_known is
  // true and this is empty, attach_target holds the dependency property to use instead.
  XamlMemberRef attach_member;
  Target attach_target;
};

// Shared by the cache, by running loaders and by the factories of templates found in it. The node
// pointers used as keys in plans stay valid because they live exactly as long as doc.
struct ParsedDoc {
  pugi::xml_document doc;
  // load_buffer parses a copy of its own, so this text stays unmodified and Loader::Line can count
  // newlines up to a node's offset.
  std::string text;  // kept for line numbers
  // Resolutions memoised for later loads of the same document (UI thread
  // only; dropped when the application's provider changes).
  IXamlMetadataProvider* resolved_with = nullptr;
  std::unordered_map<std::string, std::pair<String, Ref<XamlType>>> types;  // by qualified element name
  std::unordered_map<const void*, NodePlan> plans;                          // by markup node
};

// Guards the Cache() map and nothing inside the documents. The memoised plans are read and written
// without it.
std::mutex& CacheLock() {
  static std::mutex m;
  return m;
}
std::map<std::u16string, std::shared_ptr<ParsedDoc>>& Cache() {
  static std::map<std::u16string, std::shared_ptr<ParsedDoc>> c;
  return c;
}

// Throws with a byte offset, not a line, because no document stands yet to look a node up in. A
// failed parse returns nothing, so LoadComponent doesn't cache it.
std::shared_ptr<ParsedDoc> Parse(std::string text, const String& uri) {
  auto d = std::make_shared<ParsedDoc>();
  d->text = std::move(text);
  auto res = d->doc.load_buffer(d->text.data(), d->text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!res) {
    throw XamlParseException(uri.ToUtf8() + ": malformed markup at offset " + std::to_string(res.offset) + ": " +
                             res.description());
  }
  return d;
}

// Returns a view into the caller's text, so the result must not outlive that text. Blank input
// gives an empty view.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\n' || s.front() == u'\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\n' || s.back() == u'\r'))
    s.remove_suffix(1);
  return s;
}

// Being noreturn, it lets converters end in Bad(...) without a return value. Its message carries
// no position; Loader methods that catch it add the uri and line through Fail.
[[noreturn]] void Bad(std::string what) { throw XamlParseException(std::move(what)); }

double ParseDouble(std::u16string_view text) {
  auto t = String(Trim(text)).ToUtf8();
  // "Auto" becomes NaN, the value a Width or Height holds when it is unset. Callers that need a
  // real number must reject NaN themselves.
  if (t == "Auto") return std::nan("");
  if (t.empty() || t.size() > 64) Bad("not a number: \"" + t + "\"");
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, so "12px" fails. strtod turns an overflow such as "1e999"
  // into infinity, which is refused here as well.
  if (end != t.c_str() + t.size() || std::isinf(v)) Bad("not a number: \"" + t + "\"");
  return v;
}

// Commas and spaces both separate, and runs of them count once: "10, 5" closes "10" at the comma,
// finds nothing to close at the space, and yields {10, 5}. Empty text yields an empty list, which
// the callers refuse by checking the size.
std::vector<double> ParseNumbers(std::u16string_view text) {
  std::vector<double> out;
  std::u16string cur;
  for (char16_t c : text) {
    if (c == u',' || c == u' ') {
      if (!cur.empty()) out.push_back(ParseDouble(cur));
      cur.clear();
      // Bounds the work on long input; no caller takes more than four numbers.
      if (out.size() > 8) Bad("too many numbers");
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(ParseDouble(cur));
  return out;
}

// Matching is case-sensitive. Values are in alpha, red, green, blue order.
const std::map<std::u16string_view, Color>& NamedColors() {
  static const std::map<std::u16string_view, Color> m = {
      {u"Transparent", {0x00, 0xFF, 0xFF, 0xFF}}, {u"Black", {0xFF, 0, 0, 0}},
      {u"White", {0xFF, 0xFF, 0xFF, 0xFF}},       {u"Red", {0xFF, 0xFF, 0, 0}},
      {u"Green", {0xFF, 0, 0x80, 0}},             {u"Blue", {0xFF, 0, 0, 0xFF}},
      {u"Gray", {0xFF, 0x80, 0x80, 0x80}},        {u"LightGray", {0xFF, 0xD3, 0xD3, 0xD3}},
      {u"DarkGray", {0xFF, 0xA9, 0xA9, 0xA9}},    {u"Yellow", {0xFF, 0xFF, 0xFF, 0}},
      {u"Orange", {0xFF, 0xFF, 0xA5, 0}},         {u"Silver", {0xFF, 0xC0, 0xC0, 0xC0}},
  };
  return m;
}

// Accepts "#RRGGBB", "#AARRGGBB" or a name from NamedColors. "#80FF0000" packs to 0x80FF0000 and
// unpacks to alpha 0x80, red 0xFF, green 0, blue 0.
Color ParseColor(std::u16string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == u'#') {
    auto hex = text.substr(1);
    if (hex.size() != 6 && hex.size() != 8) Bad("bad colour: \"" + String(text).ToUtf8() + "\"");
    std::uint32_t v = 0;
    for (char16_t c : hex) {
      int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) Bad("bad colour: \"" + String(text).ToUtf8() + "\"");
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    // Six digits leave the top byte zero, which would be fully transparent. "#FF8000" therefore
    // becomes 0xFFFF8000, an opaque colour.
    if (hex.size() == 6) v |= 0xFF000000u;
    return Color::FromArgb(v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  auto it = NamedColors().find(text);
  if (it == NamedColors().end()) Bad("bad colour: \"" + String(text).ToUtf8() + "\"");
  return it->second;
}

// "[d.]h:m[:s[.fffffff]]", or a whole number of days ("0").
TimeSpan ParseTimeSpan(std::u16string_view text) {
  auto t = String(Trim(text)).ToUtf8();
  auto bad = [&]() { Bad("not a time span: \"" + t + "\""); };
  if (t.empty() || t.size() > 32) bad();
  // The sign is taken off first and applied to the finished total, so it covers all parts:
  // "-0:0:1" is minus one second.
  bool negative = t.front() == '-';
  std::string_view rest(t);
  if (negative) rest.remove_prefix(1);
  // Digits only, at least one and at most max_digits. The cap of seven digits for days keeps
  // 9999999 days, about 8.64e18 ticks, inside a 64-bit integer, so the arithmetic below can't
  // overflow.
  auto number = [&](std::string_view digits, int max_digits) -> std::int64_t {
    if (digits.empty() || static_cast<int>(digits.size()) > max_digits) bad();
    std::int64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') bad();
      v = v * 10 + (c - '0');
    }
    return v;
  };
  constexpr std::int64_t kSecond = 10000000;
  std::int64_t ticks = 0;
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) {
    ticks = number(rest, 7) * 86400 * kSecond;
  } else {
    std::int64_t days = 0;
    auto head = rest.substr(0, colon);
    // A dot counts as the day separator only when it stands before the first colon; the dot after
    // the seconds is looked for separately.
    if (auto dot = head.find('.'); dot != std::string_view::npos) {
      days = number(head.substr(0, dot), 7);
      head = head.substr(dot + 1);
    }
    std::int64_t hours = number(head, 2);
    rest = rest.substr(colon + 1);
    auto colon2 = rest.find(':');
    // Without a second colon colon2 is npos, and substr then takes the rest, so "1:30" is one hour
    // thirty minutes.
    std::int64_t minutes = number(rest.substr(0, colon2), 2);
    std::int64_t seconds = 0, fraction = 0;
    if (colon2 != std::string_view::npos) {
      auto sec = rest.substr(colon2 + 1);
      auto dot = sec.find('.');
      seconds = number(sec.substr(0, dot), 2);
      if (dot != std::string_view::npos) {
        auto f = sec.substr(dot + 1);
        fraction = number(f, 7);
        // Scales the digits to seven places: "25" is 25 after parsing and needs five more factors
        // of ten to become 2500000 ticks, a quarter of a second.
        for (std::size_t i = f.size(); i < 7; ++i) fraction *= 10;
      }
    }
    if (hours > 23 || minutes > 59 || seconds > 59) bad();
    ticks = (((days * 24 + hours) * 60 + minutes) * 60 + seconds) * kSecond + fraction;
  }
  return TimeSpan{negative ? -ticks : ticks};
}

template <class E>
using EnumTable = std::map<std::u16string_view, E>;

// Looks up the trimmed text by exact, case-sensitive name and boxes the enum value. Callers pass a
// braced list, so the table is built anew on each conversion; AttrPlan::constant spares later
// loads that cost.
template <class E>
Ref<Object> Enum(const EnumTable<E>& table, std::u16string_view text) {
  auto it = table.find(Trim(text));
  if (it == table.end()) Bad("unknown enum value \"" + String(text).ToUtf8() + "\"");
  return box(it->second);
}

using Converter = Ref<Object> (*)(std::u16string_view);

// Maps a full type name to the function that turns text into that type. ConvertText runs the
// entry, and ConvertsFromText only asks whether one exists, so adding a type here also changes
// which members refuse element content. It is a local static, so it is ready even when first used
// during static initialisation.
const std::map<std::u16string_view, Converter>& Converters() {
  static const std::map<std::u16string_view, Converter> m = {
      {u"String", [](std::u16string_view t) { return box(String(t)); }},
      {u"Object", [](std::u16string_view t) { return box(String(t)); }},
      {u"Windows.Foundation.Uri", [](std::u16string_view t) { return box(String(Trim(t))); }},
      {u"Windows.UI.Xaml.Interop.TypeName", [](std::u16string_view t) { return box(String(Trim(t))); }},
      {u"Double", [](std::u16string_view t) { return box(ParseDouble(t)); }},
      {u"Windows.Foundation.IReference`1<Double>", [](std::u16string_view t) { return box(ParseDouble(t)); }},
      {u"Int32",
       [](std::u16string_view t) {
         double d = ParseDouble(t);
         // The floor test also catches NaN, which is unequal to itself, so "Auto" is refused here.
         // The range test must precede the cast, which is undefined for values outside int32.
         // "1e3" passes as 1000.
         if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) Bad("not an integer");
         return box(static_cast<std::int32_t>(d));
       }},
      {u"Boolean",
       [](std::u16string_view t) {
         auto s = String(Trim(t)).ToUtf8();
         // Booleans ignore case, so "True" and "true" both work, unlike enum names. The cast to
         // unsigned char is needed because tolower is undefined for negative values.
         for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         if (s == "true") return box(true);
         if (s == "false") return box(false);
         Bad("not a boolean: \"" + s + "\"");
       }},
      {u"Windows.UI.Color", [](std::u16string_view t) { return box(ParseColor(t)); }},
      {u"Windows.Foundation.IReference`1<Windows.UI.Color>", [](std::u16string_view t) { return box(ParseColor(t)); }},
      {u"Windows.UI.Xaml.Media.Brush",
       [](std::u16string_view t) { return Ref<Object>(make<media::SolidColorBrush>(ParseColor(t))); }},
      {u"Windows.UI.Xaml.Media.ImageSource",
       [](std::u16string_view t) { return Ref<Object>(make<media::imaging::BitmapImage>(String(Trim(t)))); }},
      {u"Windows.UI.Xaml.Media.FontFamily",
       [](std::u16string_view t) { return Ref<Object>(make<media::FontFamily>(String(Trim(t)))); }},
      {u"Windows.UI.Xaml.Thickness",
       [](std::u16string_view t) {
         auto n = ParseNumbers(t);
         if (n.size() == 1) return box(Thickness(n[0]));
         // Two numbers mean horizontal, then vertical: "10,5" becomes left 10, top 5, right 10,
         // bottom 5.
         if (n.size() == 2) return box(Thickness(n[0], n[1], n[0], n[1]));
         if (n.size() == 4) return box(Thickness(n[0], n[1], n[2], n[3]));
         Bad("bad thickness");
       }},
      {u"Windows.UI.Xaml.CornerRadius",
       [](std::u16string_view t) {
         auto n = ParseNumbers(t);
         if (n.size() == 1) return box(CornerRadius{n[0], n[0], n[0], n[0]});
         if (n.size() == 4) return box(CornerRadius{n[0], n[1], n[2], n[3]});
         Bad("bad corner radius");
       }},
      {u"Windows.Foundation.Point",
       [](std::u16string_view t) {
         auto n = ParseNumbers(t);
         if (n.size() != 2) Bad("bad point");
         return box(Point{n[0], n[1]});
       }},
      {u"Windows.UI.Xaml.GridLength",
       [](std::u16string_view t) {
         t = Trim(t);
         // Must come before ParseDouble, which would turn "Auto" into NaN and give a pixel length
         // of NaN.
         if (t == u"Auto") return box(GridLength::Auto());
         if (!t.empty() && t.back() == u'*') {
           auto f = t.substr(0, t.size() - 1);
           // A lone "*" has weight 1, and "2*" has weight 2.
           return box(GridLength::Star(f.empty() ? 1.0 : ParseDouble(f)));
         }
         return box(GridLength::Pixel(ParseDouble(t)));
       }},
      {u"Windows.UI.Xaml.Visibility",
       [](std::u16string_view t) {
         return Enum<Visibility>({{u"Visible", Visibility::Visible}, {u"Collapsed", Visibility::Collapsed}}, t);
       }},
      {u"Windows.UI.Xaml.HorizontalAlignment",
       [](std::u16string_view t) {
         using H = HorizontalAlignment;
         return Enum<H>({{u"Left", H::Left}, {u"Center", H::Center}, {u"Right", H::Right}, {u"Stretch", H::Stretch}}, t);
       }},
      {u"Windows.UI.Xaml.VerticalAlignment",
       [](std::u16string_view t) {
         using V = VerticalAlignment;
         return Enum<V>({{u"Top", V::Top}, {u"Center", V::Center}, {u"Bottom", V::Bottom}, {u"Stretch", V::Stretch}}, t);
       }},
      {u"Windows.UI.Xaml.TextWrapping",
       [](std::u16string_view t) {
         return Enum<TextWrapping>({{u"NoWrap", TextWrapping::NoWrap}, {u"Wrap", TextWrapping::Wrap}}, t);
       }},
      {u"Windows.UI.Xaml.TextAlignment",
       [](std::u16string_view t) {
         using A = TextAlignment;
         return Enum<A>({{u"Center", A::Center}, {u"Left", A::Left}, {u"Right", A::Right}, {u"Justify", A::Justify}}, t);
       }},
      {u"Windows.UI.Xaml.TextTrimming",
       [](std::u16string_view t) {
         return Enum<TextTrimming>({{u"None", TextTrimming::None}, {u"WordEllipsis", TextTrimming::WordEllipsis}}, t);
       }},
      {u"Windows.UI.Xaml.Controls.Orientation",
       [](std::u16string_view t) {
         return Enum<controls::Orientation>({{u"Vertical", controls::Orientation::Vertical}, {u"Horizontal", controls::Orientation::Horizontal}}, t);
       }},
      {u"Windows.UI.Xaml.Media.Stretch",
       [](std::u16string_view t) {
         using S = media::Stretch;
         return Enum<S>({{u"None", S::None}, {u"Fill", S::Fill}, {u"Uniform", S::Uniform}, {u"UniformToFill", S::UniformToFill}}, t);
       }},
      {u"Windows.UI.Xaml.Controls.ScrollBarVisibility",
       [](std::u16string_view t) {
         using S = controls::ScrollBarVisibility;
         return Enum<S>({{u"Disabled", S::Disabled}, {u"Auto", S::Auto}, {u"Hidden", S::Hidden}, {u"Visible", S::Visible}}, t);
       }},
      {u"Windows.Foundation.TimeSpan", [](std::u16string_view t) { return box(ParseTimeSpan(t)); }},
      {u"Windows.UI.Xaml.Duration",
       [](std::u16string_view t) {
         t = Trim(t);
         // The two words are tested first, because ParseTimeSpan would reject them as malformed.
         if (t == u"Automatic") return box(Duration::Automatic());
         if (t == u"Forever") return box(Duration::Forever());
         return box(Duration::FromTimeSpan(ParseTimeSpan(t)));
       }},
      {u"Windows.UI.Xaml.Media.Animation.RepeatBehavior",
       [](std::u16string_view t) {
         t = Trim(t);
         if (t == u"Forever") return box(RepeatBehavior::Forever());
         // A trailing x marks a count: "3x" repeats three times and "0.5x" half a run. Without it,
         // text other than Forever is read as a time span.
         if (!t.empty() && t.back() == u'x') {
           double n = ParseDouble(t.substr(0, t.size() - 1));
           // Written as a negated comparison so that NaN fails too; n < 0 would let "Autox"
           // through.
           if (!(n >= 0)) Bad("bad repeat count");
           return box(RepeatBehavior::FromCount(n));
         }
         return box(RepeatBehavior::FromDuration(ParseTimeSpan(t)));
       }},
      {u"Windows.UI.Xaml.Media.Animation.EasingMode",
       [](std::u16string_view t) {
         using E = media::animation::EasingMode;
         return Enum<E>({{u"EaseOut", E::EaseOut}, {u"EaseIn", E::EaseIn}, {u"EaseInOut", E::EaseInOut}}, t);
       }},
      {u"Windows.UI.Xaml.Media.Animation.FillBehavior",
       [](std::u16string_view t) {
         using F = media::animation::FillBehavior;
         return Enum<F>({{u"HoldEnd", F::HoldEnd}, {u"Stop", F::Stop}}, t);
       }},
      {u"Windows.UI.Xaml.Controls.ScrollMode",
       [](std::u16string_view t) {
         using S = controls::ScrollMode;
         return Enum<S>({{u"Disabled", S::Disabled}, {u"Enabled", S::Enabled}, {u"Auto", S::Auto}}, t);
       }},
      {u"Windows.UI.Xaml.Controls.ListViewSelectionMode",
       [](std::u16string_view t) {
         using S = controls::ListViewSelectionMode;
         return Enum<S>({{u"None", S::None}, {u"Single", S::Single}, {u"Multiple", S::Multiple}, {u"Extended", S::Extended}}, t);
       }},
      {u"Windows.UI.Xaml.Controls.ClickMode",
       [](std::u16string_view t) {
         using C = controls::ClickMode;
         return Enum<C>({{u"Release", C::Release}, {u"Press", C::Press}, {u"Hover", C::Hover}}, t);
       }},
      {u"Windows.UI.Xaml.Navigation.NavigationCacheMode",
       [](std::u16string_view t) {
         using N = navigation::NavigationCacheMode;
         return Enum<N>({{u"Disabled", N::Disabled}, {u"Required", N::Required}, {u"Enabled", N::Enabled}}, t);
       }},
      {u"Windows.UI.Text.FontStyle",
       [](std::u16string_view t) {
         return Enum<FontStyle>({{u"Normal", FontStyle::Normal}, {u"Oblique", FontStyle::Oblique}, {u"Italic", FontStyle::Italic}}, t);
       }},
      {u"Windows.UI.Text.FontWeight",
       [](std::u16string_view t) {
         // Names map to numeric weights, and a weight given as a number in markup is not accepted.
         static const EnumTable<std::uint16_t> weights = {
             {u"Thin", 100}, {u"ExtraLight", 200}, {u"Light", 300}, {u"SemiLight", 350}, {u"Normal", 400},
             {u"Medium", 500}, {u"SemiBold", 600}, {u"Bold", 700}, {u"ExtraBold", 800}, {u"Black", 900},
             {u"ExtraBlack", 950}};
         auto it = weights.find(Trim(t));
         if (it == weights.end()) Bad("unknown font weight \"" + String(t).ToUtf8() + "\"");
         return box(FontWeight{it->second});
       }},
      {u"Single", [](std::u16string_view t) { return box(static_cast<float>(ParseDouble(t))); }},
      {u"Windows.Foundation.IReference`1<Boolean>",
       [](std::u16string_view t) { return ConvertText(u"Boolean", t); }},
      {u"Windows.UI.Xaml.FlowDirection",
       [](std::u16string_view t) {
         using F = FlowDirection;
         return Enum<F>({{u"LeftToRight", F::LeftToRight}, {u"RightToLeft", F::RightToLeft}}, t);
       }},
  };
  return m;
}

// A parsed markup extension: "{Name positional, Key=Value, Key={Nested}}".
struct Extension {
  std::u16string name;
  std::vector<std::u16string> positional;
  std::vector<std::pair<std::u16string, std::u16string>> named;
};

// Splits at commas outside nested braces. "{Binding Path=Name, Converter={StaticResource c}}"
// gives the name "Binding" and two named pairs, the second with the value "{StaticResource c}".
// Spaces divide the name from the rest, but not one argument from the next.
Extension ParseExtension(std::u16string_view text) {
  // text starts with '{' and ends with '}'.
  if (text.size() < 2 || text.back() != u'}') Bad("unterminated markup extension");
  auto body = Trim(text.substr(1, text.size() - 2));
  Extension e;
  std::size_t i = 0;
  while (i < body.size() && body[i] != u' ' && body[i] != u',') ++i;
  e.name = std::u16string(body.substr(0, i));
  if (e.name.empty()) Bad("empty markup extension");
  std::u16string cur;
  int depth = 0;
  // Files the collected item as named or positional. Empty items are skipped, so a comma straight
  // after the name or a doubled comma does no harm.
  auto flush = [&] {
    auto item = Trim(cur);
    if (item.empty()) return;
    std::size_t eq = std::u16string_view::npos;
    int d = 0;
    for (std::size_t k = 0; k < item.size(); ++k) {
      if (item[k] == u'{') ++d;
      if (item[k] == u'}') --d;
      // Takes the first equals sign outside braces, so one inside a nested extension does not
      // split the outer item, and later ones stay part of the value.
      if (item[k] == u'=' && d == 0) {
        eq = k;
        break;
      }
    }
    if (eq == std::u16string_view::npos) {
      e.positional.emplace_back(item);
    } else {
      e.named.emplace_back(std::u16string(Trim(item.substr(0, eq))), std::u16string(Trim(item.substr(eq + 1))));
    }
    // Must come after the strings have been copied out, since item is a view into cur.
    cur.clear();
  };
  for (; i < body.size(); ++i) {
    char16_t c = body[i];
    if (c == u'{') {
      // This limit also bounds the recursion of ExtensionValue, which goes one brace level deeper
      // per call.
      if (++depth > 8) Bad("markup extensions nested too deep");
    }
    if (c == u'}') --depth;
    // Checked at each character, so "}{" fails although its braces balance out in number.
    if (depth < 0) Bad("unbalanced braces in markup extension");
    if (c == u',' && depth == 0) {
      flush();
      continue;
    }
    cur.push_back(c);
  }
  if (depth != 0) Bad("unbalanced braces in markup extension");
  flush();
  return e;
}

// Adapts a reference-counted object to the shared_ptr that a binding takes for its converter.
class ConverterHolder {
 public:
  static std::shared_ptr<data::IValueConverter> From(const Ref<Object>& o) {
    auto* conv = dynamic_cast<data::IValueConverter*>(o.get());
    if (!conv) Bad("converter resource is not a value converter");
    auto keep = std::make_shared<Ref<Object>>(o);
    // The aliasing constructor makes the result point at the interface while sharing ownership of
    // keep. The resource therefore lives as long as any copy of this pointer.
    return std::shared_ptr<data::IValueConverter>(keep, conv);
  }
};

// A template's markup kept for LoadContent.
struct TemplateSource {
  std::shared_ptr<ParsedDoc> doc;
  pugi::xml_node node;
  String uri;
  WeakRef<Object> component;
  std::vector<WeakRef<ResourceDictionary>> resources;  // from the definition point outwards
};

// Does one load and is then dropped: the object stack, the pending lists, the element count and
// the namescope belong to that load. What may outlast it is kept in doc_.
class Loader {
 public:
  // The component may be null when LoadXaml builds a free-standing tree; connector_ is then null
  // too, and markup with x:ConnectionId fails.
  Loader(String uri, Ref<Object> component, std::shared_ptr<ParsedDoc> doc)
      : uri_(std::move(uri)), component_(std::move(component)), doc_(std::move(doc)) {
    connector_ = dynamic_cast<IComponentConnector*>(component_.get());
    provider_ = dynamic_cast<IXamlMetadataProvider*>(Application::Current().get());
    // Types and members may have come from the provider, so a different provider makes the
    // memoised answers stale. Providers are compared by address.
    if (doc_ && doc_->resolved_with != provider_) {
      doc_->types.clear();
      doc_->plans.clear();
      doc_->resolved_with = provider_;
    }
  }

  // With is_component_root the root element fills the existing component, otherwise a new object
  // is created. Bindings come last, when all elements have been built and named.
  Ref<Object> LoadRoot(pugi::xml_node root, bool is_component_root) {
    auto obj = Element(root, 0, is_component_root, nullptr);
    ApplyBindings();
    return obj;
  }

  Ref<UIElement> LoadTemplate(const TemplateSource& src) {
    // Must happen before the content is built, because StaticResource is looked up while
    // attributes are applied. Entries that no longer resolve are skipped by LookupResource.
    for (const auto& w : src.resources) outer_resources_.push_back(w.Resolve());
    Ref<Object> content;
    int count = 0;
    for (auto child : src.node.children()) {
      // Skips text and the template's own property elements; what remains is the single root. A
      // template without one leaves content null, and null is returned.
      if (child.type() != pugi::node_element || IsPropertyElement(child)) continue;
      if (++count > 1) Fail(child, "a template holds one root element");
      content = Element(child, 1, false, nullptr);
    }
    auto el = as<UIElement>(content);
    if (content && !el) Fail(src.node, "a template's root must be an element");
    if (el) el->MarkTemplateRoot(true);
    ApplyBindings();
    return el;
  }

 private:
  // Bindings are set once the tree stands, so ElementName finds its element.
  void ApplyBindings() {
    // Queued styles go in before the queued bindings, and each list is in the order its attributes
    // were met. Both lists are emptied afterwards.
    for (auto& [element, style] : pending_styles_) element->SetValue(FrameworkElement::StyleProperty(), style);
    pending_styles_.clear();
    for (auto& p : pending_) p.element->SetBinding(p.dp, p.binding);
    pending_.clear();
  }

  // Tells SetTarget whether a style must wait for the finished tree.
  static bool HasBindingSetter(const Ref<Object>& value) {
    auto style = as<Style>(value);
    if (!style) return false;
    for (const auto& s : style->Flatten()) {
      if (s && as<data::Binding>(s->Value())) return true;
    }
    return false;
  }

  // Adds "uri:line: " to a message. Errors without a position are caught and passed through here
  // so that the reader can find the markup.
  [[noreturn]] void Fail(pugi::xml_node n, const std::string& what) {
    throw XamlParseException(uri_.ToUtf8() + ":" + std::to_string(Line(n)) + ": " + what);
  }

  std::size_t Line(pugi::xml_node n) const {
    auto off = static_cast<std::size_t>(n.offset_debug());
    // offset_debug gives -1 when the position is unknown, which as an unsigned number exceeds any
    // text size, so the line is reported as 0.
    if (!doc_ || off > doc_->text.size()) return 0;
    std::size_t line = 1;
    // Adds one for each newline before the node, so a node on the first line gives 1. It scans
    // from the start each time, which is acceptable because it runs on failure.
    for (std::size_t i = 0; i < off; ++i) line += doc_->text[i] == '\n';
    return line;
  }

  // The namespace URI of a prefix, looked up through the ancestors.
  static std::string NamespaceOf(pugi::xml_node n, std::string_view prefix) {
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // The nearest declaration wins, as XML scoping demands. An undeclared prefix gives an empty
    // string, which matches none of the known namespaces.
    for (int guard = 0; n && guard < kMaxDepth + 2; n = n.parent(), ++guard) {
      if (auto a = n.attribute(attr.c_str())) return a.value();
    }
    return {};
  }
  // "local:Widget" gives {"local", "Widget"} and "Grid" gives {"", "Grid"}. The views point into
  // the document's own strings.
  static std::pair<std::string_view, std::string_view> Split(const char* qname) {
    std::string_view q(qname);
    auto colon = q.find(':');
    if (colon == std::string_view::npos) return {{}, q};
    return {q.substr(0, colon), q.substr(colon + 1)};
  }
  // A dot in the local name marks a member, as in Grid.RowDefinitions, and not a type.
  static bool IsPropertyElement(pugi::xml_node n) { return Split(n.name()).second.find('.') != std::string_view::npos; }

  // Full type name of an element or a prefixed type reference.
  String ResolveTypeName(pugi::xml_node scope, std::string_view prefix, std::string_view local) {
    std::string ns = NamespaceOf(scope, prefix);
    String name = String::FromUtf8(local);
    if (ns == kPresentationNs) {
      auto full = XamlTypeRegistry::Platform().FullNameOf(name);
      if (full.IsEmpty()) Fail(scope, "unknown type " + std::string(local));
      return full;
    }
    if (ns.starts_with("using:")) return String::FromUtf8(ns.substr(6) + "." + std::string(local));
    Fail(scope, "unknown namespace for " + std::string(local));
  }

  // The platform registry is asked first, so the application's provider can't replace a platform
  // type of the same full name.
  Ref<XamlType> TypeOf(pugi::xml_node n, const String& full) {
    auto t = XamlTypeRegistry::Platform().GetXamlType(full);
    if (!t && provider_) t = provider_->GetXamlType(full);
    if (!t) Fail(n, "unknown type " + full.ToUtf8());
    return t;
  }

  // Searches the objects under construction from the innermost outwards, then the dictionaries
  // captured with a template, then the application's. It runs at load time, so a resource must
  // already have been added, that is, declared earlier in the markup than its use. A null entry
  // counts as not found.
  Ref<Object> LookupResource(pugi::xml_node n, const String& key) {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      Ref<ResourceDictionary> d = as<ResourceDictionary>(*it);
      if (!d) {
        if (auto fe = as<FrameworkElement>(*it); fe && fe->HasResources()) d = fe->Resources();
      }
      if (d) {
        if (auto v = d->TryLookup(key)) return v;
      }
    }
    for (const auto& d : outer_resources_) {
      if (d) {
        if (auto v = d->TryLookup(key)) return v;
      }
    }
    if (auto app = Application::Current(); app && app->Resources()) {
      if (auto v = app->Resources()->TryLookup(key)) return v;
    }
    Fail(n, "resource not found: " + key.ToUtf8());
  }

  // Gives the extension's value, or for a binding returns null and fills is_binding and binding.
  // Callers must test is_binding first, because {x:Null} also returns null.
  Ref<Object> ExtensionValue(pugi::xml_node n, std::u16string_view text, const String& target_prop,
                             bool* is_binding, Ref<data::Binding>* binding) {
    Extension e;
    try {
      e = ParseExtension(text);
    } catch (const XamlParseException& ex) {
      Fail(n, ex.Message());
    }
    // Accepts "{StaticResource Accent}" and "{StaticResource ResourceKey=Accent}" alike. The
    // positional form counts only when it stands alone.
    auto one = [&](const char* what) -> String {
      if (e.positional.size() == 1 && e.named.empty()) return String(e.positional[0]);
      for (auto& [k, v] : e.named) {
        if (k == u"ResourceKey" || k == u"Path" || k == u"Property") return String(v);
      }
      Fail(n, std::string(what) + " needs one argument");
    };
    if (e.name == u"StaticResource") return LookupResource(n, one("StaticResource"));
    if (e.name == u"x:Null") return nullptr;
    if (e.name == u"TemplateBinding") {
      auto b = make<data::Binding>();
      b->Path(one("TemplateBinding"));
      // A TemplateBinding is an ordinary binding whose source is the templated control.
      b->RelativeSource(make<data::RelativeSource>(data::RelativeSourceMode::TemplatedParent));
      *is_binding = true;
      *binding = b;
      return nullptr;
    }
    if (e.name == u"Binding") {
      auto b = make<data::Binding>();
      if (e.positional.size() > 1) Fail(n, "Binding takes one path");
      if (!e.positional.empty()) b->Path(String(e.positional[0]));
      for (auto& named : e.named) {
        // Plain references (a lambda may not capture structured bindings).
        const auto& k = named.first;
        const auto& v = named.second;
        // Nested extensions are evaluated now; other text stays a boxed string, so FallbackValue=5
        // gives the string "5" and not a number.
        auto value = [&]() -> Ref<Object> {
          if (!v.empty() && v.front() == u'{') {
            bool inner_binding = false;
            Ref<data::Binding> ib;
            auto r = ExtensionValue(n, v, target_prop, &inner_binding, &ib);
            if (inner_binding) Fail(n, "a Binding inside a Binding");
            return r;
          }
          return box(String(v));
        };
        if (k == u"Path") {
          b->Path(String(v));
        } else if (k == u"Mode") {
          if (v == u"OneWay") b->Mode(data::BindingMode::OneWay);
          else if (v == u"TwoWay") b->Mode(data::BindingMode::TwoWay);
          else if (v == u"OneTime") b->Mode(data::BindingMode::OneTime);
          else Fail(n, "unknown binding mode " + String(v).ToUtf8());
        } else if (k == u"Converter") {
          b->Converter(ConverterHolder::From(value()));
        } else if (k == u"ConverterParameter") {
          b->ConverterParameter(value());
        } else if (k == u"Source") {
          b->Source(value());
        } else if (k == u"ElementName") {
          b->ElementName(String(v));
        } else if (k == u"FallbackValue") {
          b->FallbackValue(value());
        } else if (k == u"TargetNullValue") {
          b->TargetNullValue(value());
        } else {
          Fail(n, "unknown Binding member " + String(k).ToUtf8());
        }
      }
      *is_binding = true;
      *binding = b;
      return nullptr;
    }
    Fail(n, "unknown markup extension " + String(e.name).ToUtf8());
  }

  // Resolves a member name, with owner empty for a plain "Width" and set for "Grid.Row".
  // Registered members are tried first, then dependency properties of the object. The result
  // depends on the object's class and not on its state, which is why plans may keep it.
  Target FindTarget(pugi::xml_node n, const Ref<Object>& obj, const String& type_name, std::u16string_view owner,
                    std::u16string_view name) {
    Target t;
    if (owner.empty()) {
      t.member = XamlTypeRegistry::Platform().FindMember(type_name, String(name), provider_);
      if (t.member) {
        t.type = t.member->type;
        t.dp = t.member->dependency_property;
        return t;
      }
    } else if (auto owner_full = XamlTypeRegistry::Platform().FullNameOf(String(owner)); !owner_full.IsEmpty()) {
      // "Owner.Member": a member of the element's own type written in full,
      // or a member that another type attaches ("Storyboard.TargetName").
      t.member = XamlTypeRegistry::Platform().FindMember(owner_full, String(name), provider_);
      if (t.member) {
        t.type = t.member->type;
        return t;
      }
    }
    auto* d = dynamic_cast<DependencyObject*>(obj.get());
    if (d) t.dp = DependencyProperty::Find(d, owner, name);
    // A property found under another owner's name is accepted if it is attached or if the object
    // really is of that owner's type; otherwise it would be set on an object that doesn't have it.
    if (t.dp && !owner.empty() && !t.dp->IsAttached() && !t.dp->MatchesOwner(d)) t.dp = nullptr;
    if (!t.dp) Fail(n, "unknown member " + (owner.empty() ? std::string() : String(owner).ToUtf8() + ".") +
                           String(name).ToUtf8() + " on " + type_name.ToUtf8());
    t.type = t.dp->PropertyType().Name;
    return t;
  }

  // For "local:Owner.Member". It is stricter than FindTarget: the property must be an attached
  // one, and its owner must match the full name exactly, so a like-named type in another namespace
  // is not picked up.
  Target FindAttachedTarget(pugi::xml_node n, const Ref<Object>& obj, const String& owner, const String& name) {
    Target t;
    auto* d = dynamic_cast<DependencyObject*>(obj.get());
    if (d) t.dp = DependencyProperty::Find(d, owner.View(), name.View());
    if (!t.dp || !t.dp->IsAttached() || t.dp->OwnerType().Name != owner) {
      Fail(n, "unknown attached property " + owner.ToUtf8() + "." + name.ToUtf8());
    }
    t.type = t.dp->PropertyType().Name;
    return t;
  }

  // The single place where a resolved target receives its value. The cast to DependencyObject
  // holds because without a member, dp is found only on an object that passed that cast.
  void SetTarget(pugi::xml_node n, const Ref<Object>& obj, const Target& t, Ref<Object> value) {
    try {
      if (t.member) {
        if (!t.member->setter) Fail(n, "member " + t.member->name.ToUtf8() + " is read-only");
        t.member->setter(obj, value);
      } else if (t.dp == FrameworkElement::StyleProperty() && HasBindingSetter(value)) {
        // Its bindings may name elements declared later: set with the bindings.
        pending_styles_.push_back({static_cast<FrameworkElement*>(obj.get()), std::move(value)});
      } else {
        static_cast<DependencyObject*>(obj.get())->SetValue(t.dp, std::move(value));
      }
    } catch (const XamlParseException&) {
      // Such an error already carries its place in the markup; wrapping it again would add a
      // second one. Other exceptions from setters are turned into parse errors with a line.
      throw;
    } catch (const std::exception& ex) {
      Fail(n, std::string("cannot set value: ") + ex.what());
    }
  }

  // Handles text that may be a markup extension. An extension's result is set as it is, with no
  // conversion to the target type; plain text goes through ConvertText.
  void ApplyText(pugi::xml_node n, const Ref<Object>& obj, const Target& t, std::u16string_view text) {
    if (!text.empty() && text.front() == u'{' && !(text.size() >= 2 && text[1] == u'}')) {
      bool is_binding = false;
      Ref<data::Binding> binding;
      auto v = ExtensionValue(n, text, t.dp ? t.dp->Name() : String(), &is_binding, &binding);
      if (is_binding) {
        auto fe = as<FrameworkElement>(obj);
        if (!fe || !t.dp) Fail(n, "a binding needs a dependency property of an element");
        // Queued and not set here, because ElementName may name an element that comes later in the
        // markup.
        pending_.push_back({fe, t.dp, binding});
        return;
      }
      SetTarget(n, obj, t, std::move(v));
      return;
    }
    // "{}" escapes a leading brace: "{}{0} items" is not read as an extension and becomes "{0}
    // items".
    if (text.starts_with(u"{}")) text.remove_prefix(2);
    Ref<Object> value;
    try {
      value = ConvertText(t.type, text);
    } catch (const XamlParseException& ex) {
      Fail(n, ex.Message());
    }
    SetTarget(n, obj, t, std::move(value));
  }

  // Setter.Property names a property of the style's target type.
  void ApplySetterProperty(pugi::xml_node n, const Ref<Setter>& setter, std::u16string_view text) {
    String target;
    // Finds the innermost enclosing style. Attributes are applied before children are built, so
    // the style's TargetType is already set when its setters arrive here.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (auto s = as<Style>(*it)) {
        target = s->TargetType().Name;
        break;
      }
    }
    auto dot = text.find(u'.');
    std::u16string_view owner = dot == std::u16string_view::npos ? std::u16string_view() : text.substr(0, dot);
    std::u16string_view name = dot == std::u16string_view::npos ? text : text.substr(dot + 1);
    if (owner.empty() && !target.IsEmpty()) {
      auto tv = target.View();
      auto d2 = tv.rfind(u'.');
      // Without an owner in the text, the short name of the target type is used:
      // "Windows.UI.Xaml.Controls.TextBlock" gives "TextBlock".
      owner = d2 == std::u16string_view::npos ? tv : tv.substr(d2 + 1);
    }
    Ref<DependencyProperty> dp = DependencyProperty::Find(nullptr, owner, name);
    // A property of a base of the owner ("Width" of a TextBlock style).
    String type = XamlTypeRegistry::Platform().FullNameOf(String(owner));
    // Climbs from the owner through its base types until one declares the property. The loop ends
    // when a type has no base, and the guard stops it if the type data were circular.
    for (int guard = 0; !dp && !type.IsEmpty() && guard < 64; ++guard) {
      dp = DependencyProperty::Find(nullptr, type.View(), name);
      auto t = XamlTypeRegistry::Platform().GetXamlType(type);
      type = t ? t->base_type : String();
    }
    if (!dp) Fail(n, "unknown setter property " + String(text).ToUtf8());
    setter->Property(dp);
  }

  void ApplySetterValue(pugi::xml_node n, const Ref<Setter>& setter, std::u16string_view text) {
    // The property decides which type the text converts to. Attributes are applied in markup
    // order, so Property has to be written before Value in the tag.
    if (!setter->Property()) Fail(n, "Setter.Value before Setter.Property");
    Target t;
    t.type = setter->Property()->PropertyType().Name;
    if (!text.empty() && text.front() == u'{') {
      bool is_binding = false;
      Ref<data::Binding> b;
      auto v = ExtensionValue(n, text, {}, &is_binding, &b);
      // A binding in a setter binds each element the style applies to.
      setter->Value(is_binding ? Ref<Object>(b) : v);
      return;
    }
    try {
      setter->Value(ConvertText(t.type, text));
    } catch (const XamlParseException& ex) {
      Fail(n, ex.Message());
    }
  }

  void ApplyUid(pugi::xml_node n, const Ref<Object>& obj, const String& type_name, const String& uid) {
    // Runs after the attributes, so a localised string replaces a value written in the markup.
    // Keys may be plain ("Text") or carry an owner before the first dot.
    for (auto& [prop, text] : resources::ResourceLoader::Default().GetUidStrings(uid)) {
      auto pv = prop.View();
      auto dot = pv.find(u'.');
      auto t = FindTarget(n, obj, type_name, dot == std::u16string_view::npos ? u"" : pv.substr(0, dot),
                          dot == std::u16string_view::npos ? pv : pv.substr(dot + 1));
      SetTarget(n, obj, t, ConvertText(t.type, text.View()));
    }
  }

  // Puts a built child into a member of its parent by the first route that fits: the member's
  // adder, its setter, then a dependency property. The key reaches the adder alone.
  void AddToMember(pugi::xml_node n, const Ref<Object>& obj, const String& type_name, const String& member,
                   const Ref<Object>& item, const String& key) {
    // The item's node always goes to the same member: resolved once.
    NodePlan* ip = nullptr;
    // Looks up the item's plan, not the parent's. Element stores that plan before it calls attach,
    // so it is there by now.
    if (auto it = doc_->plans.find(n.internal_object()); it != doc_->plans.end()) ip = &it->second;
    XamlMemberRef m;
    if (ip && ip->attach_known) {
      m = ip->attach_member;
    } else {
      m = XamlTypeRegistry::Platform().FindMember(type_name, member, provider_);
    }
    if (m && (m->adder || m->setter) && ip) {
      ip->attach_known = true;
      ip->attach_member = m;
    }
    try {
      if (m && m->adder) {
        m->adder(obj, item, key);
        return;
      }
      if (m && m->setter) {
        m->setter(obj, item);
        return;
      }
    } catch (const XamlParseException&) {
      throw;
    } catch (const std::exception& ex) {
      Fail(n, std::string("cannot add to ") + member.ToUtf8() + ": " + ex.what());
    }
    if (ip && ip->attach_known) {
      SetTarget(n, obj, ip->attach_target, item);
      return;
    }
    auto t = FindTarget(n, obj, type_name, u"", member.View());
    // A type such as Double takes text but no object, so an element there is a mistake. Brush and
    // the other TakesObjects types allow both forms.
    if (ConvertsFromText(t.type) && !TakesObjects(t.type)) {
      Fail(n, type_name.ToUtf8() + "." + member.ToUtf8() + " takes no element content");
    }
    if (ip) {
      ip->attach_known = true;
      // The empty member tells later loads to take the attach_target route above.
      ip->attach_member = {};
      ip->attach_target = t;
    }
    SetTarget(n, obj, t, item);
  }
  static bool ConvertsFromText(const String& type);
  // Types that text converts to but that also take an object element.
  static bool TakesObjects(const String& type) {
    return type == u"Object" || type == u"Windows.UI.Xaml.Media.Brush" ||
           type == u"Windows.UI.Xaml.Media.ImageSource" || type == u"Windows.UI.Xaml.Media.FontFamily";
  }

  // The element's full type name and type (memoised by qualified name when
  // the prefix means the same everywhere in the document).
  void ResolveType(pugi::xml_node n, NodePlan& plan) {
    auto [prefix, local] = Split(n.name());
    if (auto it = doc_->types.find(n.name()); it != doc_->types.end()) {
      plan.type_name = it->second.first;
      plan.type = it->second.second;
      return;
    }
    std::string ns = NamespaceOf(n, prefix);
    // Tested before ResolveTypeName so that elements in the x: namespace get a message of their
    // own.
    if (ns == kXamlNs) Fail(n, "unsupported x: element " + std::string(local));
    plan.type_name = ResolveTypeName(n, prefix, local);
    plan.type = TypeOf(n, plan.type_name);
    // Only names whose prefix is declared on the root mean the same everywhere.
    if (ns == NamespaceOf(doc_->doc.document_element(), prefix)) {
      doc_->types.emplace(n.name(), std::make_pair(plan.type_name, plan.type));
    }
  }

  // Classifies each attribute once: a directive, a setter's property or
  // value, or a member of the element (the element's type fixes its class,
  // so the member found is the same on every load).
  void PlanAttributes(pugi::xml_node n, const Ref<Object>& obj, NodePlan& plan) {
    // The plan keeps the attributes in markup order, and Element applies them in that order.
    for (auto a : n.attributes()) {
      auto [ap, al] = Split(a.name());
      if (ap == "xmlns" || (ap.empty() && al == "xmlns")) continue;
      std::string ans = ap.empty() ? std::string() : NamespaceOf(n, ap);
      if (ans == kCompatNs) continue;
      AttrPlan p;
      p.text = String::FromUtf8(a.value());
      if (ans == kXamlNs) {
        // Neither sets a value on the object. Element compares x:Class with the component itself.
        if (al == "Class" || al == "FieldModifier") continue;
        if (al == "Key") {
          p.kind = AttrPlan::Kind::Key;
        } else if (al == "Uid") {
          p.kind = AttrPlan::Kind::Uid;
        } else if (al == "Name") {
          p.kind = AttrPlan::Kind::Name;
        } else if (al == "ConnectionId") {
          auto d = ParseDouble(p.text.View());
          // NaN is unequal to its floor, so "Auto" is refused together with fractions, negatives
          // and numbers beyond int32.
          if (d != std::floor(d) || d < 0 || d > 2147483647.0) Fail(n, "bad x:ConnectionId");
          p.kind = AttrPlan::Kind::ConnectionId;
          p.connection_id = static_cast<std::int32_t>(d);
        } else {
          Fail(n, "unsupported directive x:" + std::string(al));
        }
        plan.attrs.push_back(std::move(p));
        continue;
      }
      if (!ap.empty()) {
        // An attached property of a type of the program's own namespace
        // ("local:Owner.Member").
        auto dot = al.find('.');
        if (!ans.starts_with("using:") || dot == std::string_view::npos) {
          Fail(n, "unknown attribute " + std::string(a.name()));
        }
        p.kind = AttrPlan::Kind::Member;
        // With xmlns:local="using:App", the attribute local:Dock.Side asks for the attached
        // property Side of "App.Dock".
        p.target = FindAttachedTarget(n, obj, ResolveTypeName(n, ap, al.substr(0, dot)),
                                      String::FromUtf8(al.substr(dot + 1)));
        plan.attrs.push_back(std::move(p));
        continue;
      }
      const bool is_setter = static_cast<bool>(as<Setter>(obj));
      // Set apart from ordinary members because the type of Value is known only once Property has
      // been resolved.
      if (is_setter && (al == "Property" || al == "Value")) {
        p.kind = al == "Property" ? AttrPlan::Kind::SetterProperty : AttrPlan::Kind::SetterValue;
        plan.attrs.push_back(std::move(p));
        continue;
      }
      // For these types a plain Name means the same as x:Name. On other objects it is looked up as
      // an ordinary member.
      if (al == "Name" && (as<FrameworkElement>(obj) || as<VisualState>(obj) || as<VisualStateGroup>(obj))) {
        p.kind = AttrPlan::Kind::Name;
        plan.attrs.push_back(std::move(p));
        continue;
      }
      auto dot = al.find('.');
      String owner_short, member;
      if (dot != std::string_view::npos) {
        owner_short = String::FromUtf8(al.substr(0, dot));
        member = String::FromUtf8(al.substr(dot + 1));
      } else {
        member = String::FromUtf8(al);
      }
      p.kind = AttrPlan::Kind::Member;
      p.target = FindTarget(n, obj, plan.type_name, owner_short.View(), member.View());
      plan.attrs.push_back(std::move(p));
    }
  }

  // A member attribute: a markup extension is evaluated on every load; plain
  // text is converted once when it gives a box (an immutable value).
  void ApplyAttribute(pugi::xml_node n, const Ref<Object>& obj, AttrPlan& a) {
    // Sharing is possible because a box never changes, so all objects built from this node can
    // hold the same one.
    if (a.constant) {
      SetTarget(n, obj, a.target, a.constant);
      return;
    }
    auto text = a.text.View();
    if (!text.empty() && text.front() == u'{') {
      // Extensions are not kept as constants: the resource they find can differ from one load or
      // template expansion to the next.
      ApplyText(n, obj, a.target, text);
      return;
    }
    if (text.starts_with(u"{}")) text.remove_prefix(2);
    Ref<Object> value;
    try {
      value = ConvertText(a.target.type, text);
    } catch (const XamlParseException& ex) {
      Fail(n, ex.Message());
    }
    if (as<IBox>(value)) a.constant = value;
    SetTarget(n, obj, a.target, std::move(value));
  }

  // A property element's member, and the type that declares it: the
  // element's own type, or one that attaches a collection
  // ("VisualStateManager.VisualStateGroups").
  const NodePlan& PropertyPlan(pugi::xml_node child, std::string_view local, std::size_t dot, const String& type_name) {
    // Returned by reference; unordered_map keeps references to its elements valid when it grows,
    // so the caller may hold it while children add plans.
    if (auto it = doc_->plans.find(child.internal_object()); it != doc_->plans.end()) return it->second;
    NodePlan pp;
    pp.member = String::FromUtf8(local.substr(dot + 1));
    pp.member_type = type_name;
    // The element's own type is tried first. In a Grid, VisualStateManager.VisualStateGroups is no
    // member of Grid, so the owner named before the dot is used. If neither has it, the element's
    // type stays, and AddToMember finds a dependency property or fails.
    if (!XamlTypeRegistry::Platform().FindMember(type_name, pp.member, provider_)) {
      auto owner_full = XamlTypeRegistry::Platform().FullNameOf(String::FromUtf8(local.substr(0, dot)));
      if (!owner_full.IsEmpty() && XamlTypeRegistry::Platform().FindMember(owner_full, pp.member, provider_)) {
        pp.member_type = owner_full;
      }
    }
    return doc_->plans.emplace(child.internal_object(), std::move(pp)).first->second;
  }

  // Builds one element. `attach` (null for the root) puts it into its
  // parent before its connection id is wired and its children are built.
  Ref<Object> Element(pugi::xml_node n, int depth, bool is_component_root,
                      const std::function<void(const Ref<Object>&, const String& key)>& attach) {
    // A property element adds two levels for its content, itself and the item, so the limit
    // follows the depth of the markup.
    if (depth > kMaxDepth) Fail(n, "markup nested too deep");
    if (++count_ > kMaxElements) Fail(n, "too many elements");
    // A pointer into doc_->plans. It survives the insertions made while children, or templates
    // expanded meanwhile, are built, because unordered_map doesn't move its elements.
    NodePlan* plan = nullptr;
    if (auto it = doc_->plans.find(n.internal_object()); it != doc_->plans.end()) plan = &it->second;
    if (!plan) {
      NodePlan fresh;
      ResolveType(n, fresh);
      // Stored after ResolveType has succeeded, so an unknown type leaves no empty plan behind.
      plan = &doc_->plans.emplace(n.internal_object(), std::move(fresh)).first->second;
    }
    const String& type_name = plan->type_name;
    const Ref<XamlType>& type = plan->type;

    Ref<Object> obj;
    if (is_component_root) {
      // The component already exists and is filled in place, so its type needs no activator. A
      // present x:Class must equal its runtime class name; a missing one is accepted.
      obj = component_;
      auto cls = n.attribute("x:Class");
      if (cls && String::FromUtf8(cls.value()) != obj->GetRuntimeClassName()) {
        Fail(n, "x:Class " + std::string(cls.value()) + " does not match " + obj->GetRuntimeClassName().ToUtf8());
      }
    } else {
      if (!type->activator) Fail(n, "type " + type_name.ToUtf8() + " cannot be created");
      obj = type->activator();
      if (!obj) Fail(n, "type " + type_name.ToUtf8() + " gave no object");
    }
    if (!scope_started_) {
      // The first object of a load (the root, or a template's content)
      // roots the namescope of the names that are not elements.
      scope_started_ = true;
      // Null if the first object is not an element; SetName then skips the registration.
      scope_root_ = as<FrameworkElement>(obj);
    }
    if (!plan->attrs_planned) {
      try {
        PlanAttributes(n, obj, *plan);
      } catch (...) {
        // Entries planned before the failure would otherwise be there twice after the next
        // attempt.
        plan->attrs.clear();  // planned again on the next load
        throw;
      }
      plan->attrs_planned = true;
    }

    String key, uid;
    std::int32_t connection_id = -1;
    bool has_connection = false;
    // The object is on the stack while its attributes are applied, so resource and style lookups
    // start from it. An exception skips the pop, which does no harm because the loader is
    // abandoned.
    stack_.push_back(obj);
    for (auto& a : plan->attrs) {
      switch (a.kind) {
        case AttrPlan::Kind::Key: key = a.text; break;
        case AttrPlan::Kind::Uid: uid = a.text; break;
        case AttrPlan::Kind::Name: SetName(obj, a.text); break;
        case AttrPlan::Kind::ConnectionId:
          connection_id = a.connection_id;
          has_connection = true;
          break;
        case AttrPlan::Kind::SetterProperty: ApplySetterProperty(n, as<Setter>(obj), a.text.View()); break;
        case AttrPlan::Kind::SetterValue: ApplySetterValue(n, as<Setter>(obj), a.text.View()); break;
        case AttrPlan::Kind::Member: ApplyAttribute(n, obj, a); break;
      }
    }
    stack_.pop_back();
    // Done before attach, so the parent receives the object with its localised strings in place.
    if (!uid.IsEmpty()) ApplyUid(n, obj, type_name, uid);

    if (attach) attach(obj, key);
    if (has_connection) {
      if (!connector_) Fail(n, "x:ConnectionId without a component connector");
      // At this point the object has its attributes and its parent, but no children, and its
      // bindings are still queued. Handlers wired here must not count on those.
      connector_->Connect(connection_id, obj);
    }

    // Templates keep their content as markup.
    if (auto tmpl = as<FrameworkTemplate>(obj)) {
      auto src = std::make_shared<TemplateSource>();
      src->doc = doc_;
      src->node = n;
      src->uri = uri_;
      src->component = WeakRef<Object>(component_);
      // Records the dictionaries in the same order as LookupResource searches, innermost first.
      // When a template lies within a template, the outer one's captured dictionaries follow.
      for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        if (auto d = as<ResourceDictionary>(*it)) src->resources.emplace_back(d);
        else if (auto fe = as<FrameworkElement>(*it); fe && fe->HasResources()) src->resources.emplace_back(fe->Resources());
      }
      for (const auto& d : outer_resources_) src->resources.emplace_back(d);
      // Runs at each expansion, long after this loader is gone, so it captures src and nothing of
      // this object. Each run has its own loader and with it its own namescope and element limit.
      tmpl->SetFactory([src]() -> Ref<UIElement> {
        Loader inner(src->uri, src->component.Resolve(), src->doc);
        return inner.LoadTemplate(*src);
      });
      // Returns before the children are visited, so mistakes in a template's content show up on
      // expansion and not when the page loads.
      return obj;
    }

    // Children: property elements and content.
    stack_.push_back(obj);
    int single_content = 0;
    std::u16string text;
    for (auto child : n.children()) {
      if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
        // Gathers the text pieces around child elements into one string, which is applied after
        // all children.
        text += String::FromUtf8(child.value()).View();
        continue;
      }
      if (child.type() != pugi::node_element) continue;
      auto [cp, cl] = Split(child.name());
      auto cdot = cl.find('.');
      if (cdot != std::string_view::npos) {
        // <Owner.Member> ... </Owner.Member>
        const NodePlan& pp = PropertyPlan(child, cl, cdot, type_name);
        const String& member = pp.member;
        // A setter's value may be of any type, so the object goes in directly without a member
        // lookup or a type check.
        if (auto setter = as<Setter>(obj); setter && member == u"Value") {
          for (auto v : child.children()) {
            if (v.type() != pugi::node_element) continue;
            Element(v, depth + 2, false, [&](const Ref<Object>& item, const String&) { setter->Value(item); });
          }
          continue;
        }
        if (child.attributes_begin() != child.attributes_end()) Fail(child, "a property element has no attributes");
        for (auto v : child.children()) {
          if (v.type() != pugi::node_element) continue;
          Element(v, depth + 2, false, [&](const Ref<Object>& item, const String& k) {
            AddToMember(v, obj, pp.member_type, member, item, k);
          });
        }
        continue;
      }
      // The content property depends on the type alone, so it is looked up once per node, when the
      // first content child appears.
      if (!plan->content_known) {
        plan->content_prop = XamlTypeRegistry::Platform().FindContentProperty(type_name, provider_);
        if (!plan->content_prop.IsEmpty()) {
          plan->content_member = XamlTypeRegistry::Platform().FindMember(type_name, plan->content_prop, provider_);
        }
        plan->content_known = true;
      }
      const String& content_prop = plan->content_prop;
      if (content_prop.IsEmpty()) Fail(child, type_name.ToUtf8() + " takes no content");
      const XamlMember* cm = plan->content_member.get();
      // An adder means a collection and allows any number of children. Otherwise a second child
      // would replace the first, so it is refused.
      if (!(cm && cm->adder) && ++single_content > 1) Fail(child, type_name.ToUtf8() + " takes one content element");
      Element(child, depth + 1, false, [&](const Ref<Object>& item, const String& k) {
        AddToMember(child, obj, type_name, content_prop, item, k);
      });
    }
    auto trimmed = Trim(text);
    if (!trimmed.empty()) {
      String content_prop = XamlTypeRegistry::Platform().FindContentProperty(type_name, provider_);
      if (content_prop.IsEmpty()) Fail(n, type_name.ToUtf8() + " takes no text");
      auto t = FindTarget(n, obj, type_name, u"", content_prop.View());
      // Goes through ApplyText, so text content may also be an extension or a binding. Only the
      // ends were trimmed; line breaks inside the text remain.
      ApplyText(n, obj, t, trimmed);
    }
    stack_.pop_back();
    return obj;
  }

  // x:Name: an element's Name, a visual state's or group's name; an object
  // that is no element is registered with the namescope's root.
  void SetName(const Ref<Object>& obj, const String& name) {
    if (auto fe = as<FrameworkElement>(obj)) {
      fe->Name(name);
      return;
    }
    if (auto vs = as<VisualState>(obj)) vs->Name(name);
    else if (auto g = as<VisualStateGroup>(obj)) g->Name(name);
    if (scope_root_) scope_root_->RegisterScopeName(name, obj);
  }

  // Counted per loader, so each template expansion starts again from zero.
  static constexpr std::size_t kMaxElements = 200000;

  String uri_;
  Ref<Object> component_;
  std::shared_ptr<ParsedDoc> doc_;
  // Points into component_, which keeps it alive; null if the component takes no connections.
  IComponentConnector* connector_ = nullptr;
  // Belongs to the application object and is not owned here; null if the application offers no
  // types of its own.
  IXamlMetadataProvider* provider_ = nullptr;
  std::vector<Ref<Object>> stack_;  // objects under construction, outermost first
  // Filled by LoadTemplate, innermost first; empty for a component or free-standing load. Entries
  // may be null.
  std::vector<Ref<ResourceDictionary>> outer_resources_;
  std::size_t count_ = 0;
  bool scope_started_ = false;
  Ref<FrameworkElement> scope_root_;
  struct PendingBinding {
    Ref<FrameworkElement> element;
    Ref<DependencyProperty> dp;
    Ref<data::Binding> binding;
  };
  std::vector<PendingBinding> pending_;
  std::vector<std::pair<Ref<FrameworkElement>, Ref<Object>>> pending_styles_;
};

// Takes the first element of the document. A document that parses but holds no element is reported
// here.
pugi::xml_node RootElement(const ParsedDoc& d, const String& uri) {
  pugi::xml_node root = d.doc.document_element();
  if (!root) throw XamlParseException(uri.ToUtf8() + ": no root element");
  return root;
}

bool Loader::ConvertsFromText(const String& type) { return Converters().count(type.View()) != 0; }

}  // namespace

namespace {
// Signals a failed conversion with null in place of an exception, and other exception types pass
// through. It has the plain function form that SetKeyFrameTextConverter takes.
Ref<Object> ConvertKeyFrameText(const String& type_name, const String& text) {
  try {
    return ConvertText(type_name, text.View());
  } catch (const XamlParseException&) {
    return nullptr;
  }
}
// The initialiser is run for its effect: it registers the converter during static initialisation,
// and the comma expression merely gives the constant a value.
[[maybe_unused]] const bool kKeyFrameConverterInstalled =
    (media::animation::SetKeyFrameTextConverter(&ConvertKeyFrameText), true);
}  // namespace

// Dispatches on the exact full type name. It throws both for a type without a converter and for
// text that doesn't fit, so callers inside Loader catch the error to add the line.
Ref<Object> ConvertText(const String& type_name, std::u16string_view text) {
  auto it = Converters().find(type_name.View());
  if (it == Converters().end()) Bad("cannot convert text to " + type_name.ToUtf8());
  return it->second(text);
}

void ClearMarkupCache() {
  std::lock_guard<std::mutex> g(CacheLock());
  // Templates already built and loads in progress keep their documents through shared_ptr; just
  // later LoadComponent calls read their files again.
  Cache().clear();
}

// Fills an existing component from packaged markup. The cache key is the uri as given, so two
// spellings of one path are parsed and kept separately.
void LoadComponent(const Ref<Object>& component, const String& uri) {
  if (!component) throw NullReferenceException("LoadComponent without a component");
  std::shared_ptr<ParsedDoc> doc;
  {
    // The lock covers the lookup and later the store, not the reading and parsing between them.
    // Two threads may thus parse the same file; each goes on with its own document, and the last
    // one stored stays in the cache.
    std::lock_guard<std::mutex> g(CacheLock());
    if (auto it = Cache().find(std::u16string(uri.View())); it != Cache().end()) doc = it->second;
  }
  if (!doc) {
    std::string text;
    try {
      text = resources::ReadPackageFile(uri.View());
    } catch (const InvalidArgumentException&) {
      // Passed on unchanged, while other read failures become a file-not-found error below. The
      // order of the handlers matters, as the more general one would otherwise take both.
      throw;
    } catch (const Exception& ex) {
      throw COMException(E_FILE_NOT_FOUND, ex.Message());
    }
    doc = Parse(std::move(text), uri);
    std::lock_guard<std::mutex> g(CacheLock());
    Cache()[std::u16string(uri.View())] = doc;
  }
  Loader loader(uri, component, doc);
  loader.LoadRoot(RootElement(*doc, uri), true);
}

// Loads markup held in memory. Its document is not cached, so it lives as long as the loader and
// any templates made from it. A null component means the root object is created from the markup
// and returned.
Ref<Object> LoadXaml(std::string_view markup, const String& uri, const Ref<Object>& component) {
  auto doc = Parse(std::string(markup), uri);
  Loader loader(uri, component, doc);
  return loader.LoadRoot(RootElement(*doc, uri), static_cast<bool>(component));
}

}  // namespace platform::xaml::markup

namespace platform::xaml {

// The location argument is unnamed and has no effect on the load.
void Application::LoadComponent(const Ref<Object>& component, const String& uri, ComponentResourceLocation) {
  markup::LoadComponent(component, uri);
}

}  // namespace platform::xaml
