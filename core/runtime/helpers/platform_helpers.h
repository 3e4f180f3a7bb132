// Small helpers through which the core and the GUI talk about files, the
// device and the application package: a path taken apart, file kinds by
// extension, GUIDs, the device's IPv4 addresses, short texts that describe
// the client, and the stable identifier of this installation.
//
// Everything here is stateless except the device identifier, which is kept in
// the settings store under "system_unique_device_id" once computed.
#pragma once

#include <cstdint>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::net {
class ConnectionProfile;
}

// A path taken apart at its separators ('/' and '\\'). Runs of separators
// count as one; leading and trailing separators make no empty component.
// Every field is empty for an empty path or one made only of separators.
class XOBRA_CPathParts {
 public:
  explicit XOBRA_CPathParts(const XOBRA_CString& path);
  virtual ~XOBRA_CPathParts();

  // The last component ("photo.JPG").
  XOBRA_CString m_name;
  // The text after the name's one dot, lower-cased ("jpg"); empty unless the
  // name splits into exactly two non-empty pieces at its dots.
  XOBRA_CString m_extension;
  // The name without its extension; the whole name when there is none.
  XOBRA_CString m_baseName;
  // The first (path length - name length) units of the path ("C:\pics\").
  XOBRA_CString m_folder;
  // Every component but the last, in path order.
  std::vector<XOBRA_CString> m_folders;
};

// Whether the (lower-case) extension names a picture: tif, tiff, gif, jpeg,
// jpg, jif, jfif, png. False for an empty extension.
bool XOBRA_IsImageFile(const XOBRA_CPathParts& parts);
// Whether the (lower-case) extension names an audio or video file: 3g2,
// 3gp2, 3gp, 3gpp, m4a, m4v, mp4v, mp4, mov, m2ts, asf, wm, wmv, wma, aac,
// adt, adts, avi. False for an empty extension.
bool XOBRA_IsMediaFile(const XOBRA_CPathParts& parts);

// A new random GUID.
platform::Guid XOBRA_NewGuid();
// The all-zero GUID.
platform::Guid XOBRA_EmptyGuid();
// Whether all 16 bytes are zero.
bool XOBRA_IsEmptyGuid(const platform::Guid& guid);
// Parses the braced text form ("{8-4-4-4-12}", hex digits of either case);
// any other text gives the all-zero GUID.
platform::Guid XOBRA_GuidFromString(const platform::String& text);

// One IPv4 address of the device with the network connection it belongs to.
struct XOBRA_LocalAddress {
  platform::String profileName;    // the connection profile's name
  platform::String address;        // dotted decimal
  std::uint32_t interfaceType = 0;  // IANA type of the adapter (6 Ethernet, 71 Wi-Fi)
  platform::Ref<platform::net::ConnectionProfile> profile;
};

// The device's IPv4 addresses on connections with at least local access:
// for each local IPv4 host name in order, one entry per connection profile
// on the same adapter. May be empty.
std::vector<XOBRA_LocalAddress> XOBRA_GetLocalAddresses();

// The package version as "major.minor.revision.0" (the build number is left
// out: 3.1.7.5 gives "3.1.5.0").
platform::String XOBRA_GetPackageVersionText();
// The text of a version's four numbers by the rule above.
platform::String XOBRA_FormatPackageVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                                            std::uint16_t revision);
// The processor architecture of the running build ("Arm", "X64", ...).
platform::String XOBRA_GetProcessorArchitectureText();
// The display's resolution scale: "Invalid", "Scale100Percent",
// "Scale140Percent", "Scale180Percent", or empty for any other scale.
platform::String XOBRA_GetDisplayScaleText();
// The text of a scale percentage by the table above.
platform::String XOBRA_DisplayScaleText(std::int32_t percent);

// Settings key of the device identifier.
inline constexpr const char16_t* XOBRA_DeviceIdKey = u"system_unique_device_id";

// The stable identifier of this installation on this device: 40 lower-case
// hexadecimal digits (SHA-1 of the device token). Computed once and then read
// back from the settings store; a stored value that is not a text throws
// platform::InvalidCastException.
platform::String XOBRA_GetDeviceId();
