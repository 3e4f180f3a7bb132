// Value types of the XAML layer: lengths, thicknesses, colours, points and
// sizes, time spans and durations, and the enumerations the elements use.
// Each boxes (platform::box) under the platform's runtime class name, so
// property values compare by value and answer the names the GUI checks.
// Plain values: no threading concerns, no failures.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/core/box.h"

namespace platform::xaml {

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
// NaN compares unequal to everything, itself included, so a test such as v == kNaN is false for
// every v; use std::isnan. A struct here that holds a NaN field is not equal to its own copy
// either.
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Point {
  double X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  double Width = 0, Height = 0;
  // The comparison is exact on both doubles, with no tolerance, so two sizes that differ only by
  // rounding count as different.
  bool operator==(const Size&) const = default;
};
struct Rect {
  double X = 0, Y = 0, Width = 0, Height = 0;
  double Left() const { return X; }
  double Top() const { return Y; }
  double Right() const { return X + Width; }
  double Bottom() const { return Y + Height; }
  // The left and top edges are inside, the right and bottom edges are not, so rectangles that
  // share an edge do not both claim a point on it. {0, 0, 10, 10} contains (0, 0) but not (10, 5).
  // With a zero width or height nothing is contained.
  bool Contains(Point p) const { return p.X >= X && p.Y >= Y && p.X < X + Width && p.Y < Y + Height; }
  bool operator==(const Rect&) const = default;
};

struct Thickness {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  Thickness() = default;
  // Not explicit, so a plain number converts: 8 becomes 8 on all four sides.
  Thickness(double uniform) : Left(uniform), Top(uniform), Right(uniform), Bottom(uniform) {}
  Thickness(double l, double t, double r, double b) : Left(l), Top(t), Right(r), Bottom(b) {}
  // The total taken from a width by both sides: left 10 and right 5 give 15.
  double Horizontal() const { return Left + Right; }
  double Vertical() const { return Top + Bottom; }
  bool operator==(const Thickness&) const = default;
};

// An aggregate whose corners run clockwise from the top left. Unlike Thickness, a single value is
// not spread: CornerRadius{4} rounds the top left corner and leaves the other three at 0.
struct CornerRadius {
  double TopLeft = 0, TopRight = 0, BottomRight = 0, BottomLeft = 0;
  bool operator==(const CornerRadius&) const = default;
};

enum class GridUnitType : std::int32_t { Auto = 0, Pixel = 1, Star = 2 };
struct GridLength {
  double Value = 1.0;
  // The member has the same name as its enumeration, which it hides inside the struct; the type
  // must therefore be written with xaml:: here and in the functions below.
  xaml::GridUnitType GridUnitType = xaml::GridUnitType::Star;
  // Equality compares Value too, so an Auto length built by hand with a value other than 1.0 is
  // not equal to this one.
  static GridLength Auto() { return {1.0, xaml::GridUnitType::Auto}; }
  static GridLength Pixel(double v) { return {v, xaml::GridUnitType::Pixel}; }
  static GridLength Star(double v = 1.0) { return {v, xaml::GridUnitType::Star}; }
  bool IsAuto() const { return GridUnitType == xaml::GridUnitType::Auto; }
  bool IsStar() const { return GridUnitType == xaml::GridUnitType::Star; }
  bool IsAbsolute() const { return GridUnitType == xaml::GridUnitType::Pixel; }
  bool operator==(const GridLength&) const = default;
};

// ARGB colour (Windows.UI.Color).
struct Color {
  std::uint8_t A = 0, R = 0, G = 0, B = 0;
  // The braces fill the fields in the order they are declared, so A, R, G, B must stay in that
  // order, for this function and for the named colours below.
  static Color FromArgb(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {a, r, g, b}; }
  bool operator==(const Color&) const = default;
};

// The named colours the GUI uses (values as the platform defines them).
namespace Colors {
// White with zero alpha, so it is not equal to a default Color{}, which has zero in all four
// channels.
inline Color Transparent() { return {0x00, 0xFF, 0xFF, 0xFF}; }
inline Color Black() { return {0xFF, 0x00, 0x00, 0x00}; }
inline Color White() { return {0xFF, 0xFF, 0xFF, 0xFF}; }
inline Color Red() { return {0xFF, 0xFF, 0x00, 0x00}; }
// Half intensity (0x80), not the full 0xFF that Red and Blue use for their channel.
inline Color Green() { return {0xFF, 0x00, 0x80, 0x00}; }
inline Color Blue() { return {0xFF, 0x00, 0x00, 0xFF}; }
inline Color Gray() { return {0xFF, 0x80, 0x80, 0x80}; }
inline Color LightGray() { return {0xFF, 0xD3, 0xD3, 0xD3}; }
// Lighter than Gray despite its name: 0xA9 against 0x80 in each channel.
inline Color DarkGray() { return {0xFF, 0xA9, 0xA9, 0xA9}; }
inline Color Orange() { return {0xFF, 0xFF, 0xA5, 0x00}; }
inline Color Yellow() { return {0xFF, 0xFF, 0xFF, 0x00}; }
}  // namespace Colors

// 2-D affine matrix (Windows.UI.Xaml.Media.Matrix).
struct Matrix {
  // The defaults form the identity, which Identity() and IsIdentity() rely on.
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, OffsetX = 0, OffsetY = 0;
  static Matrix Identity() { return {}; }
  // An exact test: a matrix that rounding has left slightly off the identity answers false.
  bool IsIdentity() const { return *this == Matrix{}; }
  // The point is a row vector multiplied from the left, so M21 carries Y into X and M12 carries X
  // into Y. With M11 = 2 and OffsetX = 10, the point (3, 0) goes to (16, 0).
  Point Transform(Point p) const { return {p.X * M11 + p.Y * M21 + OffsetX, p.X * M12 + p.Y * M22 + OffsetY}; }
  // this, then `o`.
  Matrix Then(const Matrix& o) const {
    // The product this * o, so order matters. Scaling by 2, then moving by 10 gives M11 = 2,
    // OffsetX = 10 and takes x = 3 to 16. Moving first, then scaling gives OffsetX = 10 * 2 = 20
    // and takes 3 to 26.
    return {M11 * o.M11 + M12 * o.M21, M11 * o.M12 + M12 * o.M22, M21 * o.M11 + M22 * o.M21,
            M21 * o.M12 + M22 * o.M22, OffsetX * o.M11 + OffsetY * o.M21 + o.OffsetX,
            OffsetX * o.M12 + OffsetY * o.M22 + o.OffsetY};
  }
  bool operator==(const Matrix&) const = default;
};

// 100-ns ticks (Windows.Foundation.TimeSpan).
struct TimeSpan {
  std::int64_t Duration = 0;
  // Rounds to the nearest tick instead of cutting off, so a product just below a whole number does
  // not lose a tick; 1.5 ms gives 15000. The argument must be finite and its tick count must fit
  // in 64 bits.
  static TimeSpan FromMilliseconds(double ms) { return {static_cast<std::int64_t>(std::llround(ms * 10000.0))}; }
  static TimeSpan FromSeconds(double s) { return {static_cast<std::int64_t>(std::llround(s * 10000000.0))}; }
  // A double holds whole numbers exactly up to 2^53, so spans beyond about 28 years can lose
  // single ticks here.
  double TotalSeconds() const { return static_cast<double>(Duration) / 10000000.0; }
  // The defaulted ordering also supplies ==, so spans can be sorted and compared for equality.
  auto operator<=>(const TimeSpan&) const = default;
};

enum class DurationType : std::int32_t { Automatic = 0, TimeSpan = 1, Forever = 2 };
// Type decides whether TimeSpan means anything. The factories leave it at zero for Automatic and
// Forever, so two such values compare equal.
struct Duration {
  xaml::TimeSpan TimeSpan{};
  DurationType Type = DurationType::Automatic;
  static Duration Automatic() { return {}; }
  static Duration Forever() { return {{}, DurationType::Forever}; }
  static Duration FromTimeSpan(xaml::TimeSpan t) { return {t, DurationType::TimeSpan}; }
  // Ask this before reading TimeSpan: Automatic and Forever would otherwise look like a length of
  // zero.
  bool HasTimeSpan() const { return Type == DurationType::TimeSpan; }
  bool operator==(const Duration&) const = default;
};

enum class RepeatBehaviorType : std::int32_t { Count = 0, Duration = 1, Forever = 2 };
// Type selects which field counts: Count, Duration or neither. The factories give the unused
// fields fixed values, because equality compares all three. The default is one run.
struct RepeatBehavior {
  double Count = 1.0;
  xaml::TimeSpan Duration{};
  RepeatBehaviorType Type = RepeatBehaviorType::Count;
  static RepeatBehavior FromCount(double n) { return {n, {}, RepeatBehaviorType::Count}; }
  static RepeatBehavior FromDuration(xaml::TimeSpan t) { return {0, t, RepeatBehaviorType::Duration}; }
  static RepeatBehavior Forever() { return {0, {}, RepeatBehaviorType::Forever}; }
  bool operator==(const RepeatBehavior&) const = default;
};

enum class Visibility : std::int32_t { Visible = 0, Collapsed = 1 };
enum class HorizontalAlignment : std::int32_t { Left = 0, Center = 1, Right = 2, Stretch = 3 };
enum class VerticalAlignment : std::int32_t { Top = 0, Center = 1, Bottom = 2, Stretch = 3 };
enum class FlowDirection : std::int32_t { LeftToRight = 0, RightToLeft = 1 };
// There is no enumerator with the value 0, so a value-initialised TextWrapping{} is neither NoWrap
// nor Wrap; set it explicitly.
enum class TextWrapping : std::int32_t { NoWrap = 1, Wrap = 2 };
// The numbers differ from HorizontalAlignment, where Left is 0 and Center is 1, so do not cast one
// to the other.
enum class TextAlignment : std::int32_t { Center = 0, Left = 1, Right = 2, Justify = 3 };
// The value 1 is not used; code that casts from a number must not assume a dense range.
enum class TextTrimming : std::int32_t { None = 0, WordEllipsis = 2 };
enum class FocusState : std::int32_t { Unfocused = 0, Pointer = 1, Keyboard = 2, Programmatic = 3 };
enum class FontStyle : std::int32_t { Normal = 0, Oblique = 1, Italic = 2 };
struct FontWeight {
  std::uint16_t Weight = 400;
  bool operator==(const FontWeight&) const = default;
};
namespace FontWeights {
inline FontWeight Normal() { return {400}; }
inline FontWeight SemiBold() { return {600}; }
inline FontWeight Bold() { return {700}; }
inline FontWeight Light() { return {300}; }
}  // namespace FontWeights

namespace controls {
enum class Orientation : std::int32_t { Vertical = 0, Horizontal = 1 };
enum class ScrollBarVisibility : std::int32_t { Disabled = 0, Auto = 1, Hidden = 2, Visible = 3 };
// Auto is 2 here but 1 in ScrollBarVisibility, so the two do not convert by number.
enum class ScrollMode : std::int32_t { Disabled = 0, Enabled = 1, Auto = 2 };
enum class SelectionMode : std::int32_t { Single = 0, Multiple = 1 };  // Selector's (ComboBox, FlipView)
// Single is 1 here but 0 in SelectionMode, since None takes the zero; map between them by name.
enum class ListViewSelectionMode : std::int32_t { None = 0, Single = 1, Multiple = 2, Extended = 3 };
}  // namespace controls

namespace media {
enum class Stretch : std::int32_t { None = 0, Fill = 1, Uniform = 2, UniformToFill = 3 };
namespace animation {
enum class EasingMode : std::int32_t { EaseOut = 0, EaseIn = 1, EaseInOut = 2 };
enum class ClockState : std::int32_t { Active = 0, Filling = 1, Stopped = 2 };
enum class FillBehavior : std::int32_t { HoldEnd = 0, Stop = 1 };
}  // namespace animation
}  // namespace media

}  // namespace platform::xaml

// Box names: the platform's runtime class names of the value types.
#define PLATFORM_XAML_VALUE_TYPE(T, Name)                        \
  template <>                                                    \
  struct platform::BoxTraits<T> {                                \
    static constexpr PropertyType kind = PropertyType::OtherType; \
    static constexpr const char16_t* name = Name;                \
  };
// Each line specialises platform::BoxTraits, so it must stand outside every namespace and be seen
// before the type is first boxed. All the types share the kind OtherType, which leaves the name to
// tell them apart.
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Point, u"Windows.Foundation.Point")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Size, u"Windows.Foundation.Size")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Rect, u"Windows.Foundation.Rect")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Thickness, u"Windows.UI.Xaml.Thickness")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::CornerRadius, u"Windows.UI.Xaml.CornerRadius")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::GridLength, u"Windows.UI.Xaml.GridLength")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Color, u"Windows.UI.Color")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Matrix, u"Windows.UI.Xaml.Media.Matrix")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::TimeSpan, u"Windows.Foundation.TimeSpan")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Duration, u"Windows.UI.Xaml.Duration")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::RepeatBehavior, u"Windows.UI.Xaml.Media.Animation.RepeatBehavior")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::Visibility, u"Windows.UI.Xaml.Visibility")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::HorizontalAlignment, u"Windows.UI.Xaml.HorizontalAlignment")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::VerticalAlignment, u"Windows.UI.Xaml.VerticalAlignment")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::FlowDirection, u"Windows.UI.Xaml.FlowDirection")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::TextWrapping, u"Windows.UI.Xaml.TextWrapping")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::TextAlignment, u"Windows.UI.Xaml.TextAlignment")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::TextTrimming, u"Windows.UI.Xaml.TextTrimming")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::FocusState, u"Windows.UI.Xaml.FocusState")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::FontStyle, u"Windows.UI.Text.FontStyle")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::FontWeight, u"Windows.UI.Text.FontWeight")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::Orientation, u"Windows.UI.Xaml.Controls.Orientation")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::ScrollBarVisibility, u"Windows.UI.Xaml.Controls.ScrollBarVisibility")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::ScrollMode, u"Windows.UI.Xaml.Controls.ScrollMode")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::SelectionMode, u"Windows.UI.Xaml.Controls.SelectionMode")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::controls::ListViewSelectionMode, u"Windows.UI.Xaml.Controls.ListViewSelectionMode")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::media::Stretch, u"Windows.UI.Xaml.Media.Stretch")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::media::animation::EasingMode, u"Windows.UI.Xaml.Media.Animation.EasingMode")
PLATFORM_XAML_VALUE_TYPE(platform::xaml::media::animation::FillBehavior, u"Windows.UI.Xaml.Media.Animation.FillBehavior")
