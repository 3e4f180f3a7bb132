// The statistics report: its XML text (built from the collector under its
// lock), the report key derived from the device identifier, the Blowfish
// encipherment of the report and the escaping of the enciphered bytes for
// the form body. The upload itself (an HTTP POST) lives with the network
// transport, which installs it as the collector's reporter. Pure functions
// apart from BuildReport; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"

namespace IMStat {

class Stat;

// Length of the report key.
inline constexpr int kReportKeyLength = 56;

// The identifier repeated (and cut) to 56 characters. An empty identifier
// gives an empty key (callers then send nothing).
XOBRA_CString MakeReportKey(const XOBRA_CString& deviceId);

// The report's UTF-8 bytes padded with 1 to 8 spaces to a multiple of 8 and
// enciphered with Blowfish (ECB) under the key's UTF-8 bytes. Empty for an
// empty key.
std::vector<std::uint8_t> EncipherReport(const XOBRA_CString& key, const XOBRA_CString& report);

// ASCII letters and digits as they are, every other byte as "%XX" (upper case).
std::string PercentEncodeBytes(const std::vector<std::uint8_t>& bytes);

// "v" + the package version text ("v1.2.4.0" for package 1.2.3.4).
XOBRA_CString XOBRA_GetAppVersion();
// The client identification the report names: "VelkinWin8 " + the version text.
XOBRA_CString ReportClientName();

// Sets "44" (device identifier) and "68" (processor architecture) and
// returns the report's XML text: "stats" with "useragent" (name, lang,
// platform "Win8") first, then the collector's error groups, value lists
// and accounts. Holds the collector's lock throughout.
XOBRA_CString BuildReport(Stat& stat, const XOBRA_CString& language);

}  // namespace IMStat
