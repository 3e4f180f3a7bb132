// GUI::AuthMessageProposeTextBlock: the authorisation request of a chat's
// history row ("InboundAuthMessage"), bound to the row's
// CAuthMessageTextBlockData through AuthText. It shows the request's text
// and, while the contact is not in the user's list, the row of three choice
// buttons (add, reject, ignore) and the add form (name and group), folded
// between heights 0 and 130. The view is
// "Controls/History/AuthMessageProposeTextBlock.xaml" (ten parts; Click of
// ids 1 to 5: add, reject, ignore, confirm, cancel).
//  - AuthText set: stores the record (a null one included) and, when it
//    has a contact, rebuilds: a contact already in the list collapses both
//    rows for good; the groups fill the group box (the first selected), the
//    nick the name box, the text one plain run. Setting the same record
//    again rebuilds again. The "AuthText" dependency property hands null
//    on; a value of another type changes nothing.
//  - Events (sender the block, a CAddContactEventArgs): AuthorizeContact
//    (contact, group of the selected CGroupDataSource or none, the text as
//    AuthMessage, the name box as FriendlyName), IgnoreContact and
//    RejectAuthorization (the contact only). The choice buttons collapse
//    their row first; confirm starts folding the form before it raises.
//  - The form unfolds (0 to 130) and folds (130 to 0) with a circle ease at
//    speed 4; an unfold at exactly 130 and a fold at exactly 0 do nothing.
//    Cancel, reject and ignore show the choice row again only when their
//    fold completes (cancel's; reject and ignore fold only an open form).
// UI thread only; platform failures reach the caller, except the reading
// of the selected group, which then gives none.
#pragma once

#include "GUI/Controls/control_properties.h"
#include "GUI/chat/auth_message_text_block_data.h"
#include "GUI/model/event_args.h"
#include "GUI/xaml/xaml_view.h"
#include "platform/core/event.h"
#include "platform/xaml/controls/buttons.h"
#include "platform/xaml/controls/control.h"
#include "platform/xaml/controls/items.h"
#include "platform/xaml/controls/panels.h"
#include "platform/xaml/controls/text.h"

namespace GUI {

class AuthMessageProposeTextBlock
    : public XamlView<AuthMessageProposeTextBlock, platform::xaml::controls::UserControl> {
 public:
  static constexpr const char16_t* kTypeName = u"GUI.AuthMessageProposeTextBlock";
  static constexpr double kAddFormHeight = 130;
  static constexpr double kFoldSpeedRatio = 4;
  using Sender = platform::Ref<platform::Object>;
  using AnswerEvent = platform::Event<Sender, platform::Ref<CAddContactEventArgs>>;

  AuthMessageProposeTextBlock();
  platform::String GetRuntimeClassName() const override { return kTypeName; }
  static const XamlViewDescriptor<AuthMessageProposeTextBlock>& Descriptor();

  static const platform::Ref<platform::xaml::DependencyProperty>& AuthTextProperty() {
    return ControlPropertyHandle(ControlProperty::AuthText);
  }
  static void OnAuthTextChanged(const platform::Ref<platform::xaml::DependencyObject>& sender,
                                const platform::Ref<platform::xaml::DependencyPropertyChangedEventArgs>& e);

  const platform::Ref<CAuthMessageTextBlockData>& AuthText() const { return data_; }
  void AuthText(platform::Ref<CAuthMessageTextBlockData> data);

  AnswerEvent AuthorizeContact;
  AnswerEvent IgnoreContact;
  AnswerEvent RejectAuthorization;

  // Parts, in binding order.
  platform::Ref<platform::xaml::controls::RichTextBlock> mpRichTextBlock;
  platform::Ref<platform::xaml::controls::Grid> mpAuthAddBlock;
  platform::Ref<platform::xaml::controls::Grid> mpAuthControlBlock;
  platform::Ref<platform::xaml::controls::Button> mpAuthMessageAdd;
  platform::Ref<platform::xaml::controls::Button> mpAuthMessageReject;
  platform::Ref<platform::xaml::controls::Button> mpAuthMessageIgnore;
  platform::Ref<platform::xaml::controls::Button> mpAuthContactButton;
  platform::Ref<platform::xaml::controls::Button> mpCancelButton;
  platform::Ref<platform::xaml::controls::TextBox> mpInputAddWithNameText;
  platform::Ref<platform::xaml::controls::ComboBox> mpInputAddToGroup;

 private:
  using ClickArgs = platform::Ref<platform::xaml::RoutedEventArgs>;
  void OnAddClick(Sender sender, ClickArgs e);
  void OnRejectClick(Sender sender, ClickArgs e);
  void OnIgnoreClick(Sender sender, ClickArgs e);
  void OnAuthContactClick(Sender sender, ClickArgs e);
  void OnCancelClick(Sender sender, ClickArgs e);

  // Collapses the choice row, raises `event` with the contact alone and
  // folds the form (the row back when the fold completes).
  void AnswerWithContact(AnswerEvent& event);
  void ShowAddForm();
  void HideAddForm(bool show_choices_after);
  // Animates the form's height; answers the running storyboard.
  platform::Ref<platform::xaml::media::animation::Storyboard> FoldAddForm(double from, double to);
  platform::Ref<CGroup> SelectedGroup() const;

  platform::Ref<CAuthMessageTextBlockData> data_;
};

}  // namespace GUI
