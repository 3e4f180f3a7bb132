// The rows of a chat history.
// - CRichTextArgs: what a text row draws: its plain text and the lexemes the
//   account's compiler cut it into.
// - CHistoryMessageHeader: the common part of one record. Read fills it from
//   a "history_message_header" container: "version", "time", "type",
//   "direction" and "message_id" must be there (a missing one throws
//   NullReferenceException, another kind InvalidCastException: a damaged
//   record); "from" and "simple_text" read as empty when absent; a negative
//   time is kept as 0. The contact is held weakly and never read.
// - CHistoryMessageDataItem: the base row: time text (computed on every
//   read from the header's time in the local zone and UI language), the
//   group-chat sender, the delivery state (0 none, 1 sending, 2 delivered,
//   3 failed, 4 delivered and faded) with its image and fade, the error
//   text, the layout offset, and the row contract of the templated lists.
// - CHistoryMessageRtfDataItem: a text row: the trimmed text compiled by the
//   conversation's account, and the stored "rtf".
// A row whose header has no contact (a recent call of a login outside the
// list, a contact gone) gets no lexemes, an empty sender and logins as
// member names. UI thread only; platform failures are thrown to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "GUI/Controls/templated_list_view_data_item.h"
#include "GUI/chat/rich_text_args.h"
#include "GUI/model/visual_state_params.h"
#include "GUI/model/contact.h"
#include "GUI/model/text_lex.h"
#include "core/runtime/containers/value_container.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CHistoryMessageHeader : public platform::Object {
 public:
  static constexpr std::int32_t kDirectionIncoming = 0;
  static constexpr std::int32_t kDirectionOutgoing = 1;
  static constexpr std::int32_t kTypeText = 0;
  static constexpr std::int32_t kTypeAuthorization = 1;
  static constexpr std::int32_t kTypeSms = 2;
  static constexpr std::int32_t kTypeCallRecord = 4;
  static constexpr std::int32_t kTypeMultichatSystem = 7;
  static constexpr std::int32_t kTypeFileTransfer = 8;

  CHistoryMessageHeader() = default;
  // A header of a message the chat shows before the core stored it
  // (version and message id 0).
  CHistoryMessageHeader(const platform::Ref<CContact>& contact, platform::String from, std::int64_t time,
                        std::int32_t type, std::int32_t direction, platform::String simple_text);
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageHeader"; }

  void Read(const platform::Ref<CValueContainer>& header);

  std::int32_t Version() const { return version_; }
  void Version(std::int32_t v) { version_ = v; }
  std::int64_t Time() const { return time_; }
  void Time(std::int64_t v) { time_ = v; }
  const platform::String& From() const { return from_; }
  void From(platform::String v) { from_ = std::move(v); }
  std::int32_t Type() const { return type_; }
  void Type(std::int32_t v) { type_ = v; }
  std::int32_t Direction() const { return direction_; }
  void Direction(std::int32_t v) { direction_ = v; }
  const platform::String& SimpleText() const { return simple_text_; }
  void SimpleText(platform::String v) { simple_text_ = std::move(v); }
  std::int64_t MessageId() const { return message_id_; }
  void MessageId(std::int64_t v) { message_id_ = v; }
  platform::Ref<CContact> Contact() const { return contact_.Resolve(); }
  void Contact(const platform::Ref<CContact>& contact) { contact_ = platform::WeakRef<CContact>(contact); }

 private:
  std::int32_t version_ = 0;
  std::int64_t time_ = 0;
  platform::String from_;
  std::int32_t type_ = 0;
  std::int32_t direction_ = 0;
  platform::String simple_text_;
  std::int64_t message_id_ = 0;
  platform::WeakRef<CContact> contact_;
};

class CHistoryMessageDataItem : public platform::xaml::DependencyObject,
                                public ITemplatedListViewDataItem,
                                public platform::xaml::data::INotifyPropertyChanged {
 public:
  static constexpr const char16_t* kSuccessImage = u"ms-appx:///../../Resources/MessageStatuses/success.png";
  static constexpr const char16_t* kErrorImage = u"ms-appx:///../../Resources/MessageStatuses/error.png";
  static constexpr const char16_t* kStatusImageName = u"mpDeliveryStatusImage";

  ~CHistoryMessageDataItem() override;
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageDataItem"; }

  virtual platform::Ref<CHistoryMessageHeader> Header() const { return header_; }
  virtual void Header(platform::Ref<CHistoryMessageHeader> header) { header_ = std::move(header); }
  virtual platform::String TimeText() const;
  virtual platform::String Sender() const;
  virtual bool IsDeliveryProgress() const { return DeliveryStatus() == 1; }
  virtual platform::Ref<platform::xaml::media::imaging::BitmapImage> DeliveryStatusImage() const;
  virtual platform::xaml::Visibility DeliveryStatusVisiblity() const;
  virtual double HorXYOffset() const;
  virtual void HorXYOffset(double value);
  virtual platform::String ErrorText() const { return error_text_; }
  virtual void ErrorText(platform::String text);
  virtual bool IsFirst() const;
  virtual std::int32_t DeliveryStatus() const { return delivery_status_; }
  virtual void DeliveryStatus(std::int32_t value);
  // Reads the row's own keys of the whole record container (base: none).
  virtual void ReadFromContainer(const platform::Ref<CValueContainer>& record);
  virtual void OnViewStateChanged(const platform::Ref<VisualStateParams>& params);

  // --- the row contract ---
  platform::String GetStyleName() override { return {}; }
  platform::String GetKey() override;
  // Held weakly: the container holds the row.
  platform::Ref<platform::xaml::controls::SelectorItem> ViewItem() override { return view_item_.Resolve(); }
  void ViewItem(platform::Ref<platform::xaml::controls::SelectorItem> item) override {
    view_item_ = platform::WeakRef<platform::xaml::controls::SelectorItem>(item);
  }
  platform::Ref<ColorAnimations> ColorAnimation() override { return nullptr; }
  platform::Ref<platform::xaml::media::animation::Timeline> HeightAnimation() override { return nullptr; }
  platform::xaml::Color DefaultColor() const override { return default_color_; }
  void DefaultColor(platform::xaml::Color color) override;
  double DefaultHeight() const override { return default_height_; }
  void DefaultHeight(double height) override { default_height_ = height; }
  bool IsSelectable() const override { return true; }
  bool IsSelected() const override { return selected_; }
  void IsSelected(bool selected) override;

  // The name a member of the header's conversation shows: the nick of the
  // account's contact of that login, else the login.
  platform::String MemberName(const platform::String& login) const;

 protected:
  CHistoryMessageDataItem();
  void OnPropertyChanged(const platform::String& name);
  // Fades the element of the shown row named `name` out (opacity to 0, circle
  // ease in, at speed 0.3 on the animation clock) and runs `on_end` with the
  // row when the fade ends and the row still exists. With `release_at_end`
  // the element lets go of the faded value at the end (a recycled container
  // shows it again); otherwise it stays faded. False when there is no shown
  // row or no such element: nothing runs then.
  bool FadeOutElement(const char16_t* name, std::function<void(CHistoryMessageDataItem&)> on_end,
                      bool release_at_end);

 private:
  void FadeOutDeliveryMark();

  platform::String ComposeTimeText(std::int64_t time) const;

  platform::Ref<CHistoryMessageHeader> header_;
  // The last time text and what it was made from: a shown row's text is read
  // on every layout, and it changes only with the minute, the message time,
  // the window's snapped state or the language.
  struct TimeTextCache {
    std::int64_t time = 0;
    std::int64_t minute = -1;
    bool snapped = false;
    platform::String language;
    platform::String text;
  };
  mutable TimeTextCache time_text_;
  std::int32_t delivery_status_ = 0;
  platform::String error_text_;
  platform::WeakRef<platform::xaml::controls::SelectorItem> view_item_;
  platform::xaml::Color default_color_{};
  double default_height_ = 0;
  bool selected_ = false;
};

class CHistoryMessageRtfDataItem : public CHistoryMessageDataItem {
 public:
  explicit CHistoryMessageRtfDataItem(const platform::Ref<CHistoryMessageHeader>& header);
  CHistoryMessageRtfDataItem(const platform::Ref<CHistoryMessageHeader>& header, platform::String rtf);
  platform::String GetRuntimeClassName() const override { return u"GUI.CHistoryMessageRtfDataItem"; }

  virtual platform::String Rtf() const { return rtf_; }
  virtual void Rtf(platform::String rtf) { rtf_ = std::move(rtf); }
  virtual platform::Ref<CRichTextArgs> RichText() const { return rich_text_; }
  virtual void RichText(platform::Ref<CRichTextArgs> text);

  platform::String GetStyleName() override;
  void ReadFromContainer(const platform::Ref<CValueContainer>& record) override;

  // The account's lexemes of `text` (none without a contact or account).
  static CRichTextArgs::LexemeList Compile(const platform::Ref<CContact>& contact, const platform::String& text);

 private:
  void InitRichText(const platform::Ref<CHistoryMessageHeader>& header);

  platform::Ref<CRichTextArgs> rich_text_;
  platform::String rtf_;
};

}  // namespace GUI
