/*
 * Edits a rich text document by building a new run list and handing it to Commit, which normalizes
 * it, stores it, rebuilds the plain text and calls the change hook. SetText, SetRuns, Replace and
 * ApplyFormat all end there, so the runs and the cached text change together. Positions are UTF-16
 * units of that cached text.
 */
#include "platform/xaml/text/rich_text_document.h"

#include <algorithm>
#include <utility>

#include "platform/core/exception.h"
#include "platform/xaml/text/rtf.h"

namespace platform::ui::text {

namespace {

std::size_t Clamp(std::int32_t v, std::size_t n) {
  return v < 0 ? 0 : std::min(static_cast<std::size_t>(v), n);
}

// Appends the part [from, to) of the document's runs to `out`.
void CopyRange(const std::vector<TextRun>& runs, std::size_t from, std::size_t to, std::vector<TextRun>& out) {
  // With runs "abc" and "def", the range [2, 4) gives b = 2, e = 3 in the first run and b = 0, e =
  // 1 in the second, so "c" and "d" are copied, each with its own format.
  std::size_t at = 0;
  for (const TextRun& run : runs) {
    const std::size_t end = at + run.text.size();
    if (end > from && at < to) {
      const std::size_t b = std::max(from, at) - at;
      const std::size_t e = std::min(to, end) - at;
      TextRun part = run;
      if (!run.picture) part.text = run.text.substr(b, e - b);
      out.push_back(std::move(part));
    }
    at = end;
    if (at >= to) break;
  }
}

}  // namespace

std::vector<TextRun> NormalizeRuns(std::vector<TextRun> runs) {
  std::vector<TextRun> out;
  out.reserve(runs.size());
  for (TextRun& run : runs) {
    if (run.picture) {
      // The text is forced to one unit whatever the caller put there, because CopyRange and
      // FormatAt count positions by the length of each run's text.
      run.text = std::u16string(1, kObjectReplacement);
      out.push_back(std::move(run));
      continue;
    }
    if (run.text.empty()) continue;
    if (!out.empty() && !out.back().picture && out.back().format == run.format) {
      out.back().text += run.text;
    } else {
      out.push_back(std::move(run));
    }
  }
  return out;
}

std::u16string PlainTextOf(const std::vector<TextRun>& runs, TextGetOptions options) {
  std::u16string out;
  const bool object_text = HasOption(options, TextGetOptions::UseObjectText);
  const bool crlf = HasOption(options, TextGetOptions::UseCrlf);
  const bool lf = HasOption(options, TextGetOptions::UseLf);
  for (const TextRun& run : runs) {
    if (run.picture) {
      if (object_text) out += run.picture->alt;
      else out += kObjectReplacement;
      continue;
    }
    for (char16_t c : run.text) {
      if (c == u'\r' && crlf) out += u"\r\n";
      else if (c == u'\r' && lf) out += u'\n';
      else out += c;
    }
  }
  return out;
}

void TextDocument::GetText(TextGetOptions options, String& value) const {
  if (HasOption(options, TextGetOptions::FormatRtf)) {
    value = WriteRtf(runs_);
    return;
  }
  value = String(PlainTextOf(runs_, options));
}

void TextDocument::SetText(TextSetOptions options, const String& value) {
  if ((static_cast<std::uint32_t>(options) & static_cast<std::uint32_t>(TextSetOptions::FormatRtf)) != 0) {
    Commit(ReadRtf(value.View()));
    return;
  }
  std::vector<TextRun> runs;
  runs.push_back(TextRun{std::u16string(value.View()), {}, nullptr});
  Commit(std::move(runs));
}

void TextDocument::SetRuns(std::vector<TextRun> runs) { Commit(std::move(runs)); }

void TextDocument::Replace(std::int32_t start, std::int32_t length, std::vector<TextRun> with) {
  const std::size_t n = text_.Length();
  const std::size_t b = Clamp(start, n);
  // The length is limited to what is left after b before it is added, so e can't pass n. A
  // negative length counts as 0, which makes the call a pure insertion.
  const std::size_t e = b + std::min(Clamp(length, n), n - b);
  std::vector<TextRun> runs;
  CopyRange(runs_, 0, b, runs);
  for (TextRun& r : with) runs.push_back(std::move(r));
  CopyRange(runs_, e, n, runs);
  Commit(std::move(runs));
}

void TextDocument::ApplyFormat(std::int32_t start, std::int32_t length, const CharacterFormat& format) {
  const std::size_t n = text_.Length();
  const std::size_t b = Clamp(start, n);
  const std::size_t e = b + std::min(Clamp(length, n), n - b);
  std::vector<TextRun> middle;
  CopyRange(runs_, b, e, middle);
  for (TextRun& r : middle) r.format = format;
  std::vector<TextRun> runs;
  CopyRange(runs_, 0, b, runs);
  for (TextRun& r : middle) runs.push_back(std::move(r));
  CopyRange(runs_, e, n, runs);
  Commit(std::move(runs));
}

CharacterFormat TextDocument::FormatAt(std::int32_t position) const {
  std::size_t at = 0;
  const std::size_t p = Clamp(position, text_.Length());
  const TextRun* last = nullptr;
  for (const TextRun& run : runs_) {
    // With runs "ab" and "cd", position 2 stops here with the first run and position 3 with the
    // second. Position 0 finds no run and takes the first one's format below.
    if (p <= at) break;
    last = &run;
    at += run.text.size();
  }
  if (!last && !runs_.empty()) last = &runs_.front();
  return last ? last->format : CharacterFormat{};
}

void TextDocument::Commit(std::vector<TextRun> runs) {
  runs = NormalizeRuns(std::move(runs));
  if (runs == runs_) return;
  runs_ = std::move(runs);
  // Option None keeps one unit of text for each unit of the runs, so indexes agree. This comes
  // before the hook, so a handler already sees the new text.
  text_ = String(PlainTextOf(runs_, TextGetOptions::None));
  if (changed_) changed_();
}

}  // namespace platform::ui::text
