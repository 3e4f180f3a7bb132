// Message-text lexemes: a message text shown in a chat is cut by the text
// compilers into runs of plain text, smileys and links, in text order; the
// history's rich-text block asks each lexeme for its plain text (GetText)
// and appends the inline element that shows it (AppendTo) to a paragraph.
//
// CTexLex is plain text (a Run); CSmileLex a smiley of the second network
// (its alt text; an InlineUIContainer holding a SmileControl of the
// smiley's size); CVelkinSmileLex a smiley of the product's network (":" +
// alt text + ":", shown as CSmileLex); CLinkLex a link (a CHLink hyperlink
// button styled with the application resource "HyperlinkButtonStyle").
//
// Links come from peers: only an absolute http, https or mailto address
// becomes a hyperlink; any other scheme ("javascript:", "file:" ...) or a
// text that is not a valid address is appended as plain text, so nothing a
// peer sends reaches the launcher unchecked and the renderer never sees an
// exception from a bad link. A smiley lexeme without a smiley answers the
// empty text and appends an empty Run.
//
// Lexemes are immutable after construction; each AppendTo makes new
// elements (appending twice gives two). UI thread only (AppendTo creates
// XAML elements); failures of the platform while creating elements are
// thrown to the caller.
#pragma once

#include "GUI/input/smile.h"
#include "platform/core/collections.h"
#include "platform/core/object.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

// The inline collection of a rich-text paragraph.
using InlineCollection = platform::Vector<platform::Ref<platform::xaml::documents::Inline>>;

class ITextLex : public platform::Object {
 public:
  // The plain text that the lexeme stands for.
  virtual platform::String GetText() const = 0;
  // Appends the inline element that shows the lexeme.
  virtual void AppendTo(const platform::Ref<InlineCollection>& inlines) const = 0;
};

class CTexLex : public ITextLex {
 public:
  explicit CTexLex(platform::String text) : text_(std::move(text)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CTexLex"; }
  platform::String GetText() const override { return text_; }
  void AppendTo(const platform::Ref<InlineCollection>& inlines) const override;

 private:
  const platform::String text_;
};

class CSmileLex : public ITextLex {
 public:
  explicit CSmileLex(platform::Ref<CSmile> smile) : smile_(std::move(smile)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CSmileLex"; }
  platform::String GetText() const override;
  void AppendTo(const platform::Ref<InlineCollection>& inlines) const override;
  const platform::Ref<CSmile>& Smile() const { return smile_; }

 private:
  const platform::Ref<CSmile> smile_;
};

class CVelkinSmileLex : public CSmileLex {
 public:
  using CSmileLex::CSmileLex;
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinSmileLex"; }
  platform::String GetText() const override;
};

class CLinkLex : public ITextLex {
 public:
  CLinkLex(platform::String text, platform::String link) : text_(std::move(text)), link_(std::move(link)) {}
  platform::String GetRuntimeClassName() const override { return u"GUI.CLinkLex"; }
  platform::String GetText() const override { return text_; }
  const platform::String& Link() const { return link_; }
  void AppendTo(const platform::Ref<InlineCollection>& inlines) const override;

  // The address a link of a peer may open: the normalised absolute address
  // when `link` is a valid http, https or mailto address; else null.
  static platform::String SafeNavigationTarget(const platform::String& link);

 private:
  const platform::String text_;
  const platform::String link_;
};

}  // namespace GUI
