// XOBRA_CIMUserStatus: one presence status, the account's own (requested or
// current) or a contact's: the status code, the network's name for it, the
// user's status text, a description that never leaves the core, and the
// feature-flag word whose bits 0 to 11 the sessions and the GUI test.
//
// Defined wholly in this header so that the contact model, which stores a
// status in every contact, can use it below the dispatcher.
#pragma once

#include <cstdint>
#include <memory>

#include "core/runtime/containers/value_container.h"
#include "core/runtime/concurrency/xobra_object.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/box.h"

class XOBRA_CIMUserStatus : public XOBRA_CObject {
 public:
  // Status codes.
  static constexpr std::int32_t kGray = 0;
  static constexpr std::int32_t kOffline = 1;
  static constexpr std::int32_t kDnd = 2;
  static constexpr std::int32_t kAway = 3;
  static constexpr std::int32_t kInvisible = 4;
  static constexpr std::int32_t kChat = 5;
  static constexpr std::int32_t kOnline = 6;
  static constexpr std::int32_t kOnline2 = 7;
  static constexpr std::int32_t kConnecting = 8;

  // Description empty, feature flags 0.
  XOBRA_CIMUserStatus(std::int32_t code, const XOBRA_CString& statusName, const XOBRA_CString& title)
      : m_code(code), m_statusName(statusName), m_title(title) {}
  // Copies all five fields (the lock is not copied).
  XOBRA_CIMUserStatus(const XOBRA_CIMUserStatus& other)
      : XOBRA_CObject(other),
        m_code(other.m_code),
        m_statusName(other.m_statusName),
        m_title(other.m_title),
        m_description(other.m_description),
        m_featureFlags(other.m_featureFlags) {}
  XOBRA_CIMUserStatus& operator=(const XOBRA_CIMUserStatus&) = delete;
  ~XOBRA_CIMUserStatus() override = default;

  // Feature tests: each answers its bit of the feature flags (non-zero when set).
  virtual std::uint32_t HasFeature0() const { return m_featureFlags & (1u << 0); }
  virtual std::uint32_t HasFeature1() const { return m_featureFlags & (1u << 1); }
  virtual std::uint32_t HasFeature2() const { return m_featureFlags & (1u << 2); }
  virtual std::uint32_t HasFeature3() const { return m_featureFlags & (1u << 3); }
  virtual std::uint32_t HasFeature4() const { return m_featureFlags & (1u << 4); }
  virtual std::uint32_t HasFeature5() const { return m_featureFlags & (1u << 5); }
  virtual std::uint32_t HasFeature6() const { return m_featureFlags & (1u << 6); }
  virtual std::uint32_t HasFeature7() const { return m_featureFlags & (1u << 7); }
  virtual std::uint32_t HasFeature8() const { return m_featureFlags & (1u << 8); }
  virtual std::uint32_t HasFeature9() const { return m_featureFlags & (1u << 9); }
  virtual std::uint32_t HasFeature10() const { return m_featureFlags & (1u << 10); }
  virtual std::uint32_t HasFeature11() const { return m_featureFlags & (1u << 11); }
  virtual void SetFeatureFlags(std::uint32_t flags) { m_featureFlags = flags; }
  virtual bool IsOffline() const { return m_code == kOffline; }
  virtual bool IsOnline() const { return m_code != kOffline && m_code != kConnecting; }
  virtual bool IsNotConnecting() const { return m_code != kConnecting; }
  virtual bool IsVisibleOnline() const { return IsOnline() && m_code != kInvisible; }

  // Bit `bit` (0 to 11) of the feature flags, as a bool; false for any other bit.
  bool HasFeature(int bit) const {
    return bit >= 0 && bit < 12 && (m_featureFlags & (1u << bit)) != 0;
  }

  // True exactly when both records exist and their codes are equal.
  static bool IsSameStatus(const std::shared_ptr<XOBRA_CIMUserStatus>& a,
                           const std::shared_ptr<XOBRA_CIMUserStatus>& b) {
    return a && b && a->m_code == b->m_code;
  }

  // "status_id" (Int32), "status_title" (text), "contact_features_flags"
  // (UInt32); always all three.
  void WriteToContainer(const platform::Ref<GUI::CValueContainer>& container) const {
    if (!container) return;
    container->SetValue(u"status_id", platform::box<std::int32_t>(m_code));
    container->SetValue(u"status_title", platform::box(m_title.ToPlatformString()));
    container->SetValue(u"contact_features_flags", platform::box<std::uint32_t>(m_featureFlags));
  }

  // Takes each of the three keys only when present with its own kind.
  void ReadFromContainer(const platform::Ref<GUI::CValueContainer>& container) {
    if (!container) return;
    auto title = container->GetValue(u"status_title");
    if (platform::is_box_of<platform::String>(title)) {
      m_title = XOBRA_CString(platform::unbox<platform::String>(title).View());
    }
    auto code = container->GetValue(u"status_id");
    if (platform::is_box_of<std::int32_t>(code)) m_code = platform::unbox<std::int32_t>(code);
    auto flags = container->GetValue(u"contact_features_flags");
    if (platform::is_box_of<std::uint32_t>(flags)) m_featureFlags = platform::unbox<std::uint32_t>(flags);
  }

  std::int32_t GetCode() const { return m_code; }
  void SetCode(std::int32_t code) { m_code = code; }
  XOBRA_CString GetStatusName() const { return m_statusName; }
  void SetStatusName(const XOBRA_CString& name) { m_statusName = name; }
  XOBRA_CString GetTitle() const { return m_title; }
  void SetTitle(const XOBRA_CString& title) { m_title = title; }
  XOBRA_CString GetDescription() const { return m_description; }
  void SetDescription(const XOBRA_CString& description) { m_description = description; }
  std::uint32_t GetFeatureFlags() const { return m_featureFlags; }

 private:
  std::int32_t m_code;
  XOBRA_CString m_statusName;
  XOBRA_CString m_title;
  XOBRA_CString m_description;
  std::uint32_t m_featureFlags = 0;
};
