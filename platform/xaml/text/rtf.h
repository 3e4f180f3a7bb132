// RTF for the rich edit box's document.
//
// WriteRtf: a header with a font table (\f0, the box's own font, is the
// default) and a colour table, then "\pard" and one group per run starting
// with "\plain" and the run's character format (\f, \fs, \cf, \b, \i, \ul).
// Text is 7-bit: "\", "{" and "}" escaped, "\r" as \par, "\n" as \line,
// tab as \tab, other control units as \'hh, everything above 0x7F as a
// signed \uN followed by "?". A picture is a group holding its alternate
// text, ascent and alignment in the ignorable destination
// {\*\velkinalt\velkinascentN\velkinalignN text} and the picture itself as
// {\pict\pngblip ...} (GIF and BMP pictures are converted to PNG first,
// JPEG stays \jpegblip) with its size as \picw/\pich and, in twips,
// \picwgoal/\pichgoal (15 twips per pixel). A picture whose bytes are none
// of these formats is left out.
//
// ReadRtf reads that and the RTF of other writers as far as a message
// needs: text with \par, \line, \tab, \'hh (in the \ansicpg code page),
// signed and unsigned \uN with \uc skipping, the escapes and the common
// typographic symbols; \b, \i, \ul, \f (by the font table), \fs, \cf (by the
// colour table), \plain; PNG and JPEG pictures (also inside \shppict) with
// the alternate text above. Other destinations (\*-ignorable ones, the
// style sheet, information, headers, numbering text, \nonshppict) are
// skipped. The input is untrusted: more than kMaxRtfUnits units or groups
// nested deeper than kMaxRtfDepth throw InvalidArgumentException, as does
// text that does not start with "{\rtf"; a picture larger than the
// picture-file bound is dropped, \bin never reads past the end, and missing
// closing braces end the document where the text ends.
// Threading: pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core/string.h"
#include "platform/xaml/text/rich_text_document.h"

namespace platform::ui::text {

inline constexpr std::size_t kMaxRtfUnits = 32u * 1024 * 1024;
inline constexpr std::size_t kMaxRtfDepth = 128;

String WriteRtf(const std::vector<TextRun>& runs);
std::vector<TextRun> ReadRtf(std::u16string_view rtf);

// The picture bytes as they go into RTF: PNG (GIF and BMP converted) or
// JPEG; `jpeg` tells which. Empty when the bytes are none of these.
std::vector<std::uint8_t> PictureForRtf(const std::vector<std::uint8_t>& bytes, bool& jpeg);

}  // namespace platform::ui::text
