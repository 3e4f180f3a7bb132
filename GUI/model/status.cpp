/*
 * Turns status numbers into icons and tells bound views when they change. A container given to
 * UpdateFromContainer feeds the Id setter, which looks up the icon in the account's map and passes
 * it to the StatusIcon setter, where a change is announced. The network classes extend the same
 * path with feature flags. Feature images are not stored but worked out from id and flags on each
 * read.
 */
#include "GUI/model/status.h"

#include "GUI/model/base_im.h"
#include "platform/core/box.h"
#include "platform/core/uri.h"

namespace GUI {

using platform::Ref;
using platform::String;
using platform::xaml::media::imaging::BitmapImage;

namespace {

constexpr const char16_t* kVideoGrey = u"ms-appx:///Resources/Features/video_icon_grey.png";
constexpr const char16_t* kVideoWhite = u"ms-appx:///Resources/Features/video_icon_white.png";
constexpr const char16_t* kVoiceGrey = u"ms-appx:///Resources/Features/call_icon_grey.png";
constexpr const char16_t* kVoiceWhite = u"ms-appx:///Resources/Features/call_icon_white.png";

// Each cast keeps the low eight bits after the shift: 0x80FF0000 gives alpha 0x80, red 0xFF, green
// 0 and blue 0.
platform::xaml::Color ColorOf(std::uint32_t argb) {
  return platform::xaml::Color::FromArgb(static_cast<std::uint8_t>(argb >> 24), static_cast<std::uint8_t>(argb >> 16),
                                         static_cast<std::uint8_t>(argb >> 8), static_cast<std::uint8_t>(argb));
}

Ref<BitmapImage> ImageOf(const String& address) {
  auto uri = platform::make<platform::Uri>(address);
  return platform::make<BitmapImage>(uri->AbsoluteUri());
}

}  // namespace

// --- CStatusIcon ---

CStatusIcon::CStatusIcon(String icon_path, String text, std::uint32_t argb)
    : icon_path_(std::move(icon_path)),
      text_(std::move(text)),
      fill_brush_(platform::make<platform::xaml::media::SolidColorBrush>(ColorOf(argb))) {}

Ref<platform::xaml::media::ImageSource> CStatusIcon::Icon() const {
  if (icon_path_.IsEmpty()) return nullptr;
  return ImageOf(icon_path_);
}

// --- CStatusIconsMap ---

void CStatusIconsMap::SetIcon(std::int32_t service, std::int32_t id, Ref<CStatusIcon> icon) {
  icons_[service][id] = std::move(icon);
}

Ref<CStatusIcon> CStatusIconsMap::GetIcon(std::int32_t service, std::int32_t id) const {
  // Uses find because operator[] would insert an empty entry for an unknown service.
  auto outer = icons_.find(service);
  if (outer == icons_.end()) return nullptr;
  const auto& inner = outer->second;
  if (auto it = inner.find(id); it != inner.end()) return it->second;
  if (auto it = inner.find(kStatusOnline); it != inner.end()) return it->second;
  return nullptr;
}

// --- CStatus ---

CStatus::CStatus(const Ref<CBaseIM>& im, std::int32_t service) : im_(im), service_(service) {}

Ref<CBaseIM> CStatus::IM() const { return im_.Resolve(); }
void CStatus::IM(const Ref<CBaseIM>& im) { im_ = platform::WeakRef<CBaseIM>(im); }

void CStatus::Id(std::int32_t id) {
  if (id == id_) return;
  // Stored before the account is looked up, so the number stays current even when no icon can be
  // found.
  id_ = id;
  Ref<CBaseIM> im = im_.Resolve();
  if (!im) return;
  Ref<CStatusIconsMap> map = im->IconMap();
  if (!map) return;
  StatusIcon(map->GetIcon(service_, id_));
}

void CStatus::StatusIcon(Ref<CStatusIcon> icon) {
  // Compares objects, not contents: two ids that both fall back to the online icon cause no notice
  // when switching between them.
  if (icon == status_icon_) return;
  status_icon_ = std::move(icon);
  RaisePropertyChanged(u"StatusIcon");
}

void CStatus::BlogStatus(String text) {
  blog_status_ = std::move(text);
  RaisePropertyChanged(u"BlogStatus");
}

Ref<BitmapImage> CStatus::FeatureImage(const char16_t* video, const char16_t* voice) const {
  if (!IsConnected()) return nullptr;
  // Video wins when both features are set, as with flags 0x81. The feature tests are virtual and
  // false in CStatus itself.
  if (HasVideoFeature()) return ImageOf(video);
  if (HasVoiceFeature()) return ImageOf(voice);
  return nullptr;
}

Ref<BitmapImage> CStatus::DefaultFeatureImage() const { return FeatureImage(kVideoGrey, kVoiceGrey); }
Ref<BitmapImage> CStatus::SelectedFeatureImage() const { return FeatureImage(kVideoWhite, kVoiceWhite); }

void CStatus::RaisePropertyChanged(const String& name) {
  // The qualified name is needed because this class's one-argument method hides the inherited
  // two-argument one.
  platform::xaml::data::INotifyPropertyChanged::RaisePropertyChanged(Ref<platform::Object>(this), name);
}

void CStatus::UpdateFromContainer(const Ref<CValueContainer>& container) {
  if (!container || !im_.Resolve()) return;
  if (auto id = platform::try_unbox<std::int32_t>(container->GetValue(u"status_id")); id && *id != id_) Id(*id);
}

// --- network statuses ---

CNetworkStatus::CNetworkStatus(const Ref<CBaseIM>& im, std::int32_t service) : CStatus(im, service) {}

void CNetworkStatus::UpdateFromContainer(const Ref<CValueContainer>& container) {
  if (!container || !IM()) return;
  // The base runs first, so handlers of the feature notices already see the new id and icon.
  CStatus::UpdateFromContainer(container);
  auto flags = platform::try_unbox<std::uint32_t>(container->GetValue(u"contact_features_flags"));
  if (!flags || *flags == flags_) return;
  // Stored before the notices, since handlers read the features back while being notified.
  flags_ = *flags;
  RaisePropertyChanged(u"FeatureVoice");
  RaisePropertyChanged(u"FeatureVideo");
}

CVelkinStatus::CVelkinStatus(const Ref<CBaseIM>& im, std::int32_t service) : CNetworkStatus(im, service) {
  // id_ starts at 0, so offline (1) counts as a change and triggers the first icon lookup. The
  // account needs its icon map by then, or the icon stays null until a later id change.
  Id(kStatusOffline);
}

CTazuStatus::CTazuStatus(const Ref<CBaseIM>& im, std::int32_t service) : CNetworkStatus(im, service) {
  Id(kStatusOffline);
}

}  // namespace GUI
