// Stateless functions the GUI's screens share:
//  - GetPluralForm: the form of a counted text among the three the caller
//    loaded (one, few, many). Under a language override that contains "ru"
//    the three-form rule (by the count's last one and two digits, signed),
//    otherwise one for exactly 1 and many for every other count.
//  - FormatFileSize: "<number> <unit>", the unit the resource text of
//    "one_byte" ... "one_terabyte" by the band of the size (chosen before
//    rounding); bytes as an integer, the other bands with one decimal digit
//    and "." as the decimal point in every locale. FileSizeNumber and
//    FileSizeUnitKey are its two parts (the number, the unit's resource key,
//    one of the same static texts for every size of a band), for a caller
//    that keeps the units' texts.
//  - StripPhoneNumber: the text without "(", ")", "-", tabs and spaces.
//  - StripNonDigits: only the characters "0" to "9" of the text.
//  - IsValidPhoneNumber: an optional prefix ("+", one to three digits, at
//    most one white space, one "-", one white space) and then exactly ten
//    digits, nothing else; white space as ECMAScript's \s.
//  - FindElementByName: the first descendant (depth first, pre-order; the
//    root itself is not compared) that is a FrameworkElement of that Name.
// Texts are handled as UTF-16 units; results are new texts. UI thread (the
// tree search and the resource texts). Failures: none.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/core/string.h"
#include "platform/xaml/ui_element.h"

namespace GUI {

platform::String GetPluralForm(std::int32_t count, const platform::String& one, const platform::String& few,
                               const platform::String& many);
platform::String FormatFileSize(std::int64_t size);
std::u16string FileSizeNumber(std::int64_t size);
const char16_t* FileSizeUnitKey(std::int64_t size);
platform::String StripPhoneNumber(const platform::String& text);
platform::String StripNonDigits(const platform::String& text);
bool IsValidPhoneNumber(const platform::String& text);
platform::Ref<platform::xaml::DependencyObject> FindElementByName(
    const platform::Ref<platform::xaml::DependencyObject>& root, const platform::String& name);

// The first visual descendant of `root` (depth first, pre-order: a child
// before its descendants and its whole subtree before the next sibling;
// the root itself is not tested) for which `match` is true, or null.
platform::Ref<platform::xaml::DependencyObject> FindDescendant(
    const platform::Ref<platform::xaml::DependencyObject>& root,
    const std::function<bool(const platform::Ref<platform::xaml::DependencyObject>&)>& match);

// Whether `uri` is an absolute address of one of `schemes` (picture
// addresses that come from the networks are loaded only then); its
// normalised form goes to `normalised`. Never throws.
bool IsPictureAddressOf(const platform::String& uri, std::initializer_list<std::u16string_view> schemes,
                        platform::String* normalised);

}  // namespace GUI
