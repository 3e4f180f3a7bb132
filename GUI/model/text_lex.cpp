/*
 * Turns the pieces of a message text into inline elements of a rich-text paragraph. Each AppendTo
 * ends in exactly one appended element: a Run for plain text, or an InlineUIContainer wrapping a
 * control for a smiley or a link. Plain text is also the fallback: a link asks
 * SafeNavigationTarget first, and an empty answer sends its caption through AppendRun. The lexemes
 * share no state.
 */
#include "GUI/model/text_lex.h"

#include <array>
#include <string_view>

#include "GUI/input/smile_control.h"
#include "GUI/main/hlink.h"
#include "platform/core/uri.h"
#include "platform/xaml/style.h"

namespace GUI {

namespace {

using platform::Ref;
using platform::String;
namespace documents = platform::xaml::documents;

void AppendRun(const Ref<InlineCollection>& inlines, const String& text) {
  auto run = platform::make<documents::Run>();
  run->Text(text);
  inlines->Append(run);
}

}  // namespace

void CTexLex::AppendTo(const Ref<InlineCollection>& inlines) const { AppendRun(inlines, GetText()); }

String CSmileLex::GetText() const { return smile_ ? smile_->SmileAlt() : String(); }

void CSmileLex::AppendTo(const Ref<InlineCollection>& inlines) const {
  if (!smile_) {
    AppendRun(inlines, String());
    return;
  }
  auto container = platform::make<documents::InlineUIContainer>();
  auto control = platform::make<SmileControl>(smile_, true);
  control->Width(smile_->Width());
  control->Height(smile_->Height());
  container->Child(control);
  inlines->Append(container);
}

// With the alt text "smile" this gives ":smile:". Without the test a missing smiley would leave
// "::" in the text.
String CVelkinSmileLex::GetText() const {
  if (!Smile()) return {};
  return String(u":") + Smile()->SmileAlt() + String(u":");
}

String CLinkLex::SafeNavigationTarget(const String& link) {
  static constexpr std::array<std::u16string_view, 3> kSchemes{u"http", u"https", u"mailto"};
  try {
    platform::Uri uri(link);
    for (auto scheme : kSchemes) {
      // The scheme is taken from the parsed address rather than from the raw text, and the parsed
      // form is what the button later opens.
      if (uri.SchemeName() == String(scheme)) return uri.AbsoluteUri();
    }
  } catch (const platform::Exception&) {
    // Not an address: shown as text.
  }
  return {};
}

void CLinkLex::AppendTo(const Ref<InlineCollection>& inlines) const {
  String target = SafeNavigationTarget(link_);
  if (target.IsEmpty()) {
    AppendRun(inlines, text_);
    return;
  }
  auto link = platform::make<CHLink>();
  link->Content(platform::box(text_));
  link->NavigateUri(target);
  // Without a current application or its resources the button is still appended, just without this
  // style.
  if (auto app = platform::xaml::Application::Current()) {
    if (auto resources = app->Resources()) {
      link->Style(platform::as<platform::xaml::Style>(resources->TryLookup(u"HyperlinkButtonStyle")));
    }
  }
  auto container = platform::make<documents::InlineUIContainer>();
  container->Child(link);
  inlines->Append(container);
}

}  // namespace GUI
