/*
 * Registers the controls' dependency properties from one table and hands out their handles. A
 * row's index ties everything together: it is the ControlProperty value, the slot that keeps the
 * handle and the position of the release function. A lookup runs the registration first, so static
 * initialisers in other sources may ask for a handle in any order. Releasing a slot logs it and
 * empties it, and the registration flag stays set, so an emptied slot is not filled again.
 */
#include "GUI/Controls/control_properties.h"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "GUI/Controls/contact_name_control.h"
#include "GUI/Controls/small_avatar.h"
#include "GUI/Controls/templated_list_view.h"
#include "GUI/Controls/tilt_effect.h"
#include "GUI/Controls/unread_message_flag_control.h"
#include "GUI/chat/boolean_to_visibility_converter.h"
#include "GUI/chat/history_rich_text_block.h"
#include "GUI/contact/big_avatar.h"
#include "GUI/contactlist/auth_message_propose_text_block.h"
#include "GUI/main/appbar_button.h"
#include "GUI/xaml/xaml_type_info.h"

namespace GUI {

namespace {

using platform::Ref;
namespace xaml = platform::xaml;
using Kind = xaml::interop::TypeKind;

// One row of the table: what the registry is given.
struct Registration {
  const char16_t* owner;
  const char16_t* name;
  const char16_t* value_type;
  Kind value_kind;
  // Chooses RegisterAttached over Register; in the table it is true for the two CTiltEffect rows.
  bool attached;
  // A plain function pointer, so the owner's handler must be static and find its control through
  // the sender.
  void (*handler)(const Ref<xaml::DependencyObject>&, const Ref<xaml::DependencyPropertyChangedEventArgs>&);
};

constexpr const char16_t* kImageSource = u"Windows.UI.Xaml.Media.ImageSource";
constexpr const char16_t* kColor = u"Windows.UI.Color";

// Rows must stand in the order of ControlProperty, because slot i is filled from row i and looked
// up by enumerator: BackgroundColor is 3 and must be the fourth row. A row too many fails to
// compile, but a row too few compiles and leaves null pointers at the end.
const std::array<Registration, kControlPropertyCount>& PropertyTable() {
  static const std::array<Registration, kControlPropertyCount> table{{
      {ContactNameControl::kTypeName, u"ContactName", u"String", Kind::Primitive, false,
       &ContactNameControl::OnContactNameChanged},
      {ContactNameControl::kTypeName, u"AlwaysVisible", u"Boolean", Kind::Primitive, false,
       &ContactNameControl::OnAlwaysVisibleChanged},
      {ContactNameControl::kTypeName, u"AlwaysInvisible", u"Boolean", Kind::Primitive, false,
       &ContactNameControl::OnAlwaysInvisibleChanged},
      {ContactNameControl::kTypeName, u"BackgroundColor", kColor, Kind::Metadata, false,
       &ContactNameControl::OnBackgroundColorChanged},
      {BooleanToVisibilityConverter::kTypeName, u"Invert", u"Boolean", Kind::Primitive, false,
       &BooleanToVisibilityConverter::OnInvertChanged},
      {BigAvatar::kTypeName, u"Avatar", u"GUI.BigAvatarArgs", Kind::Custom, false, &BigAvatar::OnAvatarChanged},
      {AuthMessageProposeTextBlock::kTypeName, u"AuthText", u"GUI.CAuthMessageTextBlockData", Kind::Custom, false,
       &AuthMessageProposeTextBlock::OnAuthTextChanged},
      {AppbarButton::kTypeName, u"LabelText", u"String", Kind::Primitive, false,
       &AppbarButton::OnDependencyPropertyChanged},
      {AppbarButton::kTypeName, u"NormalIconSource", kImageSource, Kind::Metadata, false,
       &AppbarButton::OnDependencyPropertyChanged},
      {AppbarButton::kTypeName, u"PressedIconSource", kImageSource, Kind::Metadata, false,
       &AppbarButton::OnDependencyPropertyChanged},
      {AppbarButton::kTypeName, u"CheckBoxStyle", u"Boolean", Kind::Primitive, false,
       &AppbarButton::OnDependencyPropertyChanged},
      {HistoryRichTextBlock::kTypeName, u"RichText", u"GUI.CRichTextArgs", Kind::Custom, false,
       &HistoryRichTextBlock::OnRichTextChanged},
      {HistoryRichTextBlock::kTypeName, u"TextColor", kColor, Kind::Metadata, false,
       &HistoryRichTextBlock::OnTextColorChanged},
      {TemplatedListView::kTypeName, u"ScrollOffset", u"Double", Kind::Primitive, false,
       &TemplatedListView::OnScrollOffsetChanged},
      {UnreadMessageFlagControl::kTypeName, u"UnreadMessage", u"Int32", Kind::Primitive, false,
       &UnreadMessageFlagControl::OnUnreadMessageChanged},
      {SmallAvatar::kTypeName, u"Avatar", u"GUI.SmallAvatarArgs", Kind::Custom, false, &SmallAvatar::OnAvatarChanged},
      {CTiltEffect::kTypeName, u"IsTiltEnabled", u"Boolean", Kind::Primitive, true,
       &CTiltEffect::OnTiltPropertyChanged},
      {CTiltEffect::kTypeName, u"SuppressTilt", u"Boolean", Kind::Primitive, true,
       &CTiltEffect::OnTiltPropertyChanged},
  }};
  return table;
}

// The slots: written once by their registration, released at exit.
std::array<Ref<xaml::DependencyProperty>, kControlPropertyCount>& PropertySlots() {
  // Allocated on first use and not deleted, so the slots exist for early static initialisers and
  // outlast the static destructors while the exit hooks run.
  static auto* slots = new std::array<Ref<xaml::DependencyProperty>, kControlPropertyCount>();
  return *slots;
}
// Kept off the static destructors for the same reason: entries are still added during exit.
std::vector<platform::String>& ReleaseLog() {
  static auto* log = new std::vector<platform::String>();
  return *log;
}
// Constant-initialised, so it already reads false when another static initialiser asks for a
// handle, and no later initialisation resets it.
bool properties_registered = false;

template <std::size_t I>
void ReleaseSlot() {
  // The index is a template argument because std::atexit takes a function without parameters,
  // which leaves no other way to pass the slot.
  auto& slot = PropertySlots()[I];
  // An empty slot is skipped, so running ReleaseGuiControlProperties before the exit hooks logs a
  // property once, not twice.
  if (!slot) return;
  const auto& row = PropertyTable()[I];
  ReleaseLog().push_back(platform::String(std::u16string(row.owner) + u"." + row.name));
  slot = nullptr;
}

template <std::size_t... I>
constexpr std::array<void (*)(), kControlPropertyCount> MakeReleases(std::index_sequence<I...>) {
  // Expands the indices 0 to 17 into one function pointer per slot.
  return {&ReleaseSlot<I>...};
}
constexpr auto kReleases = MakeReleases(std::make_index_sequence<kControlPropertyCount>());

// Stores the handle before adding the exit hook; if the registration throws, the slot stays null
// and no hook is added for it.
void RegisterOne(std::size_t i) {
  const auto& row = PropertyTable()[i];
  auto metadata = xaml::PropertyMetadata::Create(nullptr, row.handler);
  xaml::TypeName value_type{row.value_type, row.value_kind};
  xaml::TypeName owner_type{row.owner, Kind::Custom};
  PropertySlots()[i] = row.attached ? xaml::DependencyProperty::RegisterAttached(row.name, value_type, owner_type, metadata)
                            : xaml::DependencyProperty::Register(row.name, value_type, owner_type, metadata);
  // The exit hooks run last registered first.
  std::atexit(kReleases[i]);
}

}  // namespace

void RegisterGuiControlProperties() {
  if (properties_registered) return;
  // Set before the loop, so a call that arrives while the rows are being registered returns at
  // once instead of starting a second round.
  properties_registered = true;
  for (std::size_t i = 0; i < kControlPropertyCount; ++i) RegisterOne(i);
}

// Returns a reference to the slot rather than a copy, so a caller that keeps the reference sees it
// turn null after the release.
const Ref<xaml::DependencyProperty>& ControlPropertyHandle(ControlProperty property) {
  RegisterGuiControlProperties();
  return PropertySlots()[static_cast<std::size_t>(property)];
}

void ReleaseGuiControlProperties() {
  // The decrement sits in the condition because the index is unsigned: the body runs with 17 down
  // to 0 and the loop ends without using a wrapped value.
  for (std::size_t i = kControlPropertyCount; i-- > 0;) kReleases[i]();
}

const std::vector<platform::String>& ReleasedControlProperties() { return ReleaseLog(); }

// While the libraries initialise, as the platform's own properties are, so
// that views find them by name; the application's start makes sure again.
[[maybe_unused]] static const bool kControlPropertiesRegistered = (RegisterGuiControlProperties(), true);
[[maybe_unused]] static const BeforeApplicationStart kControlPropertiesBeforeStart(&RegisterGuiControlProperties);

}  // namespace GUI
