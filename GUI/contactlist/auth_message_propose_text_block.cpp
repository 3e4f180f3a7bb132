/*
 * Shows an incoming authorization request and turns the user's answer into one of three events.
 * AuthText takes the record and fills the text, the name box and the group box; after that the
 * click handlers read the contact and the text back from data_. Reject and ignore share
 * AnswerWithContact, while add merely opens the form, whose confirm button gathers the edited
 * values and raises AuthorizeContact. The choice row and the form take turns on screen: a choice
 * collapses the row at once, and FoldAddForm animates the form's height.
 */
#include "GUI/contactlist/auth_message_propose_text_block.h"

#include "GUI/model/group.h"
#include "GUI/search/search_contact_data_item.h"
#include "GUI/settings/screen_support.h"
#include "platform/xaml/media/animation/animation.h"

namespace GUI {

namespace {
using platform::Ref;
namespace xaml = platform::xaml;
namespace controls = platform::xaml::controls;
namespace anim = platform::xaml::media::animation;
}  // namespace

const XamlViewDescriptor<AuthMessageProposeTextBlock>& AuthMessageProposeTextBlock::Descriptor() {
  // Built once, on the first call, and then shared. The names given to Bind and the ids given to
  // Wire have to match the XAML file, which the C++ compiler cannot check.
  static const auto descriptor = [] {
    using T = AuthMessageProposeTextBlock;
    XamlViewDescriptor<T> d;
    d.uri = u"ms-appx:///./Controls/History/AuthMessageProposeTextBlock.xaml";
    d.Bind(u"mpRichTextBlock", &T::mpRichTextBlock);
    d.Bind(u"mpAuthAddBlock", &T::mpAuthAddBlock);
    d.Bind(u"mpAuthControlBlock", &T::mpAuthControlBlock);
    d.Bind(u"mpAuthMessageAdd", &T::mpAuthMessageAdd);
    d.Bind(u"mpAuthMessageReject", &T::mpAuthMessageReject);
    d.Bind(u"mpAuthMessageIgnore", &T::mpAuthMessageIgnore);
    d.Bind(u"mpAuthContactButton", &T::mpAuthContactButton);
    d.Bind(u"mpCancelButton", &T::mpCancelButton);
    d.Bind(u"mpInputAddWithNameText", &T::mpInputAddWithNameText);
    d.Bind(u"mpInputAddToGroup", &T::mpInputAddToGroup);
    d.Wire(1, &controls::ButtonBase::Click, &T::OnAddClick);
    d.Wire(2, &controls::ButtonBase::Click, &T::OnRejectClick);
    d.Wire(3, &controls::ButtonBase::Click, &T::OnIgnoreClick);
    d.Wire(4, &controls::ButtonBase::Click, &T::OnAuthContactClick);
    d.Wire(5, &controls::ButtonBase::Click, &T::OnCancelClick);
    RegisterViewForLint(d.LintEntry());
    return d;
  }();
  return descriptor;
}

// Calling Descriptor from a static initializer registers the view for lint even when no block is
// ever created.
[[maybe_unused]] static const bool kAuthMessageProposeTextBlockViewRegistered =
    (static_cast<void>(AuthMessageProposeTextBlock::Descriptor()), true);

AuthMessageProposeTextBlock::AuthMessageProposeTextBlock() { InitializeComponent(); }

void AuthMessageProposeTextBlock::OnAuthTextChanged(const Ref<xaml::DependencyObject>& sender,
                                                    const Ref<xaml::DependencyPropertyChangedEventArgs>& e) {
  auto block = platform::safe_cast<AuthMessageProposeTextBlock>(sender);
  if (!block || !e) return;
  const auto& value = e->NewValue();
  if (!value) {
    block->AuthText(nullptr);
  } else if (auto data = platform::as<CAuthMessageTextBlockData>(value)) {
    block->AuthText(std::move(data));
  }
}

void AuthMessageProposeTextBlock::AuthText(Ref<CAuthMessageTextBlockData> data) {
  // Only the assignment is skipped for the same record; the rest runs again and puts the default
  // name and group back over what the user entered.
  if (data != data_) data_ = std::move(data);
  if (!data_) return;
  Ref<CContact> contact = data_->Contact();
  if (!contact) return;
  if (!contact->IsTemporary()) {
    if (mpAuthAddBlock) mpAuthAddBlock->Visibility(xaml::Visibility::Collapsed);
    if (mpAuthControlBlock) mpAuthControlBlock->Visibility(xaml::Visibility::Collapsed);
  }
  if (mpInputAddToGroup) {
    auto groups = data_->Groups();
    mpInputAddToGroup->ItemsSource(groups);
    // The index refers to the items just set, so the source comes first; an empty list has no item
    // 0 and is left without a choice.
    if (groups && groups->Size() > 0) mpInputAddToGroup->SelectedIndex(0);
  }
  if (mpInputAddWithNameText) mpInputAddWithNameText->Text(data_->ContactNick());
  if (mpRichTextBlock) {
    const auto& blocks = mpRichTextBlock->Blocks();
    // Without this, each rebuild would add another paragraph below the old text.
    blocks->Clear();
    auto paragraph = platform::make<xaml::documents::Paragraph>();
    paragraph->Inlines()->Append(platform::make<xaml::documents::Run>(data_->Text()));
    blocks->Append(paragraph);
  }
}

void AuthMessageProposeTextBlock::OnAddClick(Sender, ClickArgs) {
  if (mpAuthControlBlock) mpAuthControlBlock->Visibility(xaml::Visibility::Collapsed);
  SetArrowCursor();
  ShowAddForm();
}

void AuthMessageProposeTextBlock::OnRejectClick(Sender, ClickArgs) { AnswerWithContact(RejectAuthorization); }

void AuthMessageProposeTextBlock::OnIgnoreClick(Sender, ClickArgs) { AnswerWithContact(IgnoreContact); }

void AuthMessageProposeTextBlock::AnswerWithContact(AnswerEvent& event) {
  if (mpAuthControlBlock) mpAuthControlBlock->Visibility(xaml::Visibility::Collapsed);
  SetArrowCursor();
  auto args = platform::make<CAddContactEventArgs>();
  // Without a record the event still goes out, with a null contact, so its handlers have to expect
  // one.
  args->Contact(data_ ? data_->Contact() : nullptr);
  event.invoke(Sender(this), args);
  // If the form's height is 0 this does nothing, and the row collapsed above stays hidden after
  // the answer.
  HideAddForm(true);
}

void AuthMessageProposeTextBlock::OnAuthContactClick(Sender, ClickArgs) {
  // The fold changes only the height, so the name and group boxes can still be read below. False
  // keeps the choice row hidden once the user has confirmed.
  HideAddForm(false);
  auto args = platform::make<CAddContactEventArgs>();
  args->Contact(data_ ? data_->Contact() : nullptr);
  args->FriendlyName(mpInputAddWithNameText ? mpInputAddWithNameText->Text() : platform::String());
  args->AuthMessage(data_ ? data_->Text() : platform::String());
  args->Group(SelectedGroup());
  AuthorizeContact.invoke(Sender(this), args);
}

void AuthMessageProposeTextBlock::OnCancelClick(Sender, ClickArgs) { HideAddForm(true); }

Ref<CGroup> AuthMessageProposeTextBlock::SelectedGroup() const {
  if (!mpInputAddToGroup) return nullptr;
  try {
    auto source = platform::as<CGroupDataSource>(mpInputAddToGroup->SelectedItem());
    return source ? source->Group() : nullptr;
  } catch (const platform::Exception&) {
    return nullptr;  // the event goes out without a group
  }
}

void AuthMessageProposeTextBlock::ShowAddForm() {
  // The heights are compared exactly. A form still moving, at 60 say, passes this test and starts
  // again from 0 instead of going on from 60.
  if (!mpAuthAddBlock || mpAuthAddBlock->Height() == kAddFormHeight) return;
  FoldAddForm(0.0, kAddFormHeight);
}

void AuthMessageProposeTextBlock::HideAddForm(bool show_choices_after) {
  if (!mpAuthAddBlock || mpAuthAddBlock->Height() == 0.0) return;
  auto storyboard = FoldAddForm(kAddFormHeight, 0.0);
  // The row is brought back from Completed and not here, so that it does not appear while the form
  // is still closing.
  if (!show_choices_after) return;
  (void)storyboard->Completed.add_weak<AuthMessageProposeTextBlock>(
      Ref<AuthMessageProposeTextBlock>(this),
      [](const Ref<AuthMessageProposeTextBlock>& self, const Ref<platform::Object>&, const Ref<platform::Object>&) {
        if (self->mpAuthControlBlock) self->mpAuthControlBlock->Visibility(xaml::Visibility::Visible);
      });
}

Ref<anim::Storyboard> AuthMessageProposeTextBlock::FoldAddForm(double from, double to) {
  auto animation = platform::make<anim::DoubleAnimation>();
  anim::Storyboard::SetTarget(animation, mpAuthAddBlock);
  anim::Storyboard::SetTargetProperty(animation, u"(UIElement.Height)");
  auto ease = platform::make<anim::CircleEase>();
  ease->EasingMode(anim::EasingMode::EaseIn);
  animation->EasingFunction(ease);
  // Animating Height affects layout, and XAML does not run such a dependent animation unless it is
  // enabled here.
  animation->EnableDependentAnimation(true);
  animation->From(from);
  animation->To(to);
  auto storyboard = platform::make<anim::Storyboard>();
  storyboard->Children()->Append(animation);
  // No duration is set, so XAML's default of one second applies, and a ratio of 4 shortens the
  // fold to about 250 ms.
  storyboard->SpeedRatio(kFoldSpeedRatio);
  storyboard->Begin();
  return storyboard;
}

}  // namespace GUI
