// The call library's debug settings file: a developer's JSON file whose
// members override built-in choices of the media set-up (forced codecs, echo
// control, debug recordings, log files, RTP dumps). It is read on every
// engine creation into one process-wide value; everything else reads that
// value only through GetDebugString and GetDebugInt, each with its own
// default, so a missing file, key or a key of the wrong type always falls
// back to ordinary behaviour.
//
// The file is "vexa/voip.zarnet.txt" under the data root, or the path in
// $VELKIN_VOIP_DEBUG_FILE. Since it switches on recordings of every call, it
// counts only when it is a regular file owned by the user and writable by
// nobody else; otherwise it counts as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace voip {

// The file's place.
std::filesystem::path DebugSettingsPath();

// 1 when the file is absent (the value stays as it was) or was read and
// parsed (the value replaced); 0 when it exists but cannot be read whole, is
// empty, too large or not valid JSON. Comments are allowed; any root is.
int ReadDebugSettings();

// The root object's member `key` as a string, else `def`.
std::string GetDebugString(const char* key, const std::string& def);
// The root object's member `key` when it is integral and fits 32 signed bits
// (reals without a fraction too), else `def`.
std::int32_t GetDebugInt(const char* key, std::int32_t def);
// Stores 1 under "rtpDumpMode", over whatever the file said.
void SetRtpDumpWrite();
// The default log and dump folder: the data root's temporary folder.
void MakeDefaultLogFolder(std::string& folder);
// Creates a log or dump folder the file names (and its missing parents) with
// mode 0700; true when it exists as a folder afterwards.
bool MakeDebugFolder(const std::string& folder);

// Tests: the value back to null.
void ResetDebugSettingsForTest();

// The keys the library reads.
inline constexpr const char* kDebugKeys[] = {
    "forceAudioCodec", "forceVideoCodec", "apmAecMode",       "audioFileMic",     "audioFileSpk",
    "apmFileTrace",    "logPath",         "logPref",          "logMode",          "rtpDumpPath",
    "rtpDumpMode",     "rtpReadAudio",    "rtpReadVideo",     "rtpWriteAudioIn",  "rtpWriteAudioOut",
    "rtpWriteAudioSent", "rtpWriteVideoIn", "rtpWriteVideoOut", "rtpWriteVideoSent", "statMode"};

}  // namespace voip
