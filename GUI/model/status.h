// Statuses and status icons of the GUI's accounts and contacts.
//
// CStatusIcon: one status image with its caption and fill brush (a plain
// object; setters only store). Icon is a new BitmapImage of IconPath on
// every read (null for an empty path); the path goes through platform::Uri,
// so "ms-appx:///../../X" is the package address "ms-appx:///X".
//
// CStatusIconsMap: the per-account table (service, status id) -> icon.
// GetIcon falls back to the service's online icon (id 6); a service absent
// from the table gives null.
//
// CStatus: the bindable status of an account or a contact (Id, StatusIcon,
// BlogStatus, feature images, Service), looking its icon up in its
// account's map whenever Id changes. It holds its account weakly: once the
// account is gone the status is inert (Id still stores, the icon and
// container updates stay as they were). Notices: "StatusIcon" when the icon
// object changes, "BlogStatus" on every set; "Id" is never announced.
// CVelkinStatus and CTazuStatus add the contact's feature flags (bit 0
// video, bit 7 voice; "FeatureVoice" then "FeatureVideo" when the flags
// change) and start at Id 1 (offline) with its icon.
// UI thread only; no locks. Failures: platform failures while building
// images propagate; nothing else throws.
#pragma once

#include <cstdint>
#include <map>

#include "GUI/model/contact_service_type.h"
#include "core/runtime/containers/value_container.h"
#include "platform/xaml/data/binding.h"
#include "platform/xaml/dependency_object.h"
#include "platform/xaml/media/media.h"

namespace GUI {

class CBaseIM;

// Status numbers ("status_id").
inline constexpr std::int32_t kStatusNotAuthorized = 0;
inline constexpr std::int32_t kStatusOffline = 1;
inline constexpr std::int32_t kStatusBusy = 2;
inline constexpr std::int32_t kStatusAway = 3;
inline constexpr std::int32_t kStatusInvisible = 4;
inline constexpr std::int32_t kStatusOnline = 6;
inline constexpr std::int32_t kStatusConnecting = 8;

class CStatusIcon final : public platform::Object {
 public:
  // `argb`: the fill colour as 0xAARRGGBB.
  CStatusIcon(platform::String icon_path, platform::String text, std::uint32_t argb);
  platform::String GetRuntimeClassName() const override { return u"GUI.CStatusIcon"; }

  platform::Ref<platform::xaml::media::ImageSource> Icon() const;
  platform::String Text() const { return text_; }
  void Text(platform::String v) { text_ = std::move(v); }
  platform::String IconPath() const { return icon_path_; }
  void IconPath(platform::String v) { icon_path_ = std::move(v); }
  platform::Ref<platform::xaml::media::Brush> FillBrush() const { return fill_brush_; }
  void FillBrush(platform::Ref<platform::xaml::media::Brush> v) { fill_brush_ = std::move(v); }

 private:
  platform::String icon_path_;
  platform::String text_;
  platform::Ref<platform::xaml::media::Brush> fill_brush_;
};

class CStatusIconsMap : public platform::xaml::DependencyObject {
 public:
  CStatusIconsMap() = default;
  platform::String GetRuntimeClassName() const override { return u"GUI.CStatusIconsMap"; }

  // Stores `icon` under (service, id), replacing any icon there.
  void SetIcon(std::int32_t service, std::int32_t id, platform::Ref<CStatusIcon> icon);
  // The icon of (service, id), else of (service, 6); null when the service
  // has neither.
  platform::Ref<CStatusIcon> GetIcon(std::int32_t service, std::int32_t id) const;

 private:
  std::map<std::int32_t, std::map<std::int32_t, platform::Ref<CStatusIcon>>> icons_;
};

class CStatus : public platform::xaml::DependencyObject, public platform::xaml::data::INotifyPropertyChanged {
 public:
  platform::String GetRuntimeClassName() const override { return u"GUI.CStatus"; }

  // The account (null once it is gone); the setter keeps it weakly.
  platform::Ref<CBaseIM> IM() const;
  void IM(const platform::Ref<CBaseIM>& im);

  std::int32_t Id() const { return id_; }
  // A different id is stored (no notice) and, while the account and its map
  // exist, StatusIcon becomes the map's icon for (Service, id).
  void Id(std::int32_t id);

  platform::Ref<CStatusIcon> StatusIcon() const { return status_icon_; }
  // Stores and raises "StatusIcon" unless it is the object already held.
  void StatusIcon(platform::Ref<CStatusIcon> icon);

  platform::String BlogStatus() const { return blog_status_; }
  // Stores and raises "BlogStatus", every time.
  void BlogStatus(platform::String text);

  // The grey (default) and white (selected) capability image: null unless
  // IsConnected; video before voice; null without either feature. A new
  // image on every read.
  platform::Ref<platform::xaml::media::imaging::BitmapImage> DefaultFeatureImage() const;
  platform::Ref<platform::xaml::media::imaging::BitmapImage> SelectedFeatureImage() const;

  std::int32_t Service() const { return service_; }

  bool IsOffline() const { return id_ == kStatusOffline; }
  bool IsNotAuthorized() const { return id_ == kStatusNotAuthorized; }
  // Neither offline nor connecting.
  bool IsConnected() const { return id_ != kStatusOffline && id_ != kStatusConnecting; }

  virtual bool HasVideoFeature() const { return false; }
  virtual bool HasVoiceFeature() const { return false; }
  // Raises PropertyChanged with this status as sender.
  virtual void RaisePropertyChanged(const platform::String& name);
  // While the account lives: "status_id" (Int32), when present and
  // different, goes through the Id setter. Nothing once the account is gone.
  virtual void UpdateFromContainer(const platform::Ref<CValueContainer>& container);

 protected:
  CStatus(const platform::Ref<CBaseIM>& im, std::int32_t service);

 private:
  platform::Ref<platform::xaml::media::imaging::BitmapImage> FeatureImage(const char16_t* video,
                                                                         const char16_t* voice) const;

  platform::WeakRef<CBaseIM> im_;
  std::int32_t id_ = 0;
  platform::Ref<CStatusIcon> status_icon_;
  platform::String blog_status_;
  std::int32_t service_;
};

// The two network classes: the contact's feature flags on top of CStatus.
class CNetworkStatus : public CStatus {
 public:
  bool HasVideoFeature() const override { return (flags_ & 0x01u) != 0; }
  bool HasVoiceFeature() const override { return (flags_ & 0x80u) != 0; }
  std::uint32_t FeatureFlags() const { return flags_; }
  // The base update, then (while the account lives) "contact_features_flags"
  // (UInt32): when present and different, stored, then "FeatureVoice" and
  // "FeatureVideo" are raised.
  void UpdateFromContainer(const platform::Ref<CValueContainer>& container) override;

 protected:
  CNetworkStatus(const platform::Ref<CBaseIM>& im, std::int32_t service);

 private:
  std::uint32_t flags_ = 0;
};

class CVelkinStatus final : public CNetworkStatus {
 public:
  CVelkinStatus(const platform::Ref<CBaseIM>& im, std::int32_t service);
  platform::String GetRuntimeClassName() const override { return u"GUI.CVelkinStatus"; }
};

class CTazuStatus final : public CNetworkStatus {
 public:
  CTazuStatus(const platform::Ref<CBaseIM>& im, std::int32_t service);
  platform::String GetRuntimeClassName() const override { return u"GUI.CTazuStatus"; }
};

}  // namespace GUI
