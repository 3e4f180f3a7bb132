// Tags of the records in the statistics file "stat/stat.tlv". Every item is a
// CTLV_Object record; the groups hold their entries one after another and
// each entry holds its fields as nested records.
#pragma once

#include <cstdint>

namespace IMStat::Tag {

// --- the file's tree ---
constexpr std::int16_t kRoot = 28;          // 0x1C: values, accounts, errors
constexpr std::int16_t kAccounts = 29;      // 0x1D: one kAccount per account
constexpr std::int16_t kValues = 47;        // 0x2F: groups kIntValues and kStringValues
constexpr std::int16_t kErrors = 56;        // 0x38: one kError per error record

// --- a value set ---
constexpr std::int16_t kIntValues = 33;     // group of kIntEntry
constexpr std::int16_t kIntEntry = 42;      // kIntName, kValueType, kIntValue
constexpr std::int16_t kIntName = 43;       // text
constexpr std::int16_t kValueType = 44;     // int32, shared by both entry kinds
constexpr std::int16_t kIntValue = 45;      // int32
constexpr std::int16_t kStringValues = 48;  // group of kStringEntry
constexpr std::int16_t kStringEntry = 50;   // kStringName, kValueType, kStringText
constexpr std::int16_t kStringName = 51;    // text
constexpr std::int16_t kStringText = 49;    // text

// --- an account ---
constexpr std::int16_t kAccount = 30;       // the eight items below
constexpr std::int16_t kAccountKey = 31;    // text
constexpr std::int16_t kAccountLogin = 52;  // text
constexpr std::int16_t kProtocolUid = 53;   // text
constexpr std::int16_t kProtocol = 54;      // text
// kValues (47), kTalks, kErrors (56) and kFileSharings follow the texts.
constexpr std::int16_t kTalks = 34;         // group of kTalk
constexpr std::int16_t kFileSharings = 62;  // group of kFileSharing

// --- an error record (inside kError) ---
constexpr std::int16_t kError = 57;
constexpr std::int16_t kErrorType = 58;     // int32
constexpr std::int16_t kErrorTime = 59;     // int64
constexpr std::int16_t kErrorUrl = 60;      // text
constexpr std::int16_t kHttpError = 61;     // text

// --- a talk record (inside kTalk) ---
constexpr std::int16_t kTalk = 35;
constexpr std::int16_t kTalkId = 36;        // int32
constexpr std::int16_t kTalkFlags = 37;     // int32
constexpr std::int16_t kTalkDuration = 38;  // int64
constexpr std::int16_t kTalkLogin = 39;     // text
constexpr std::int16_t kTalkPeer = 40;      // text
constexpr std::int16_t kTalkSessionId = 41; // text
constexpr std::int16_t kTalkErrorText = 70; // text

// --- a file-sharing record (inside kFileSharing) ---
constexpr std::int16_t kFileSharing = 63;
constexpr std::int16_t kFsId = 64;          // text
constexpr std::int16_t kFsType = 65;        // int32
constexpr std::int16_t kFsFrom = 66;        // text
constexpr std::int16_t kFsTo = 67;          // text
constexpr std::int16_t kFsDirection = 68;   // int32
constexpr std::int16_t kFsState = 69;       // int32
constexpr std::int16_t kFsTime = 70;        // int64
constexpr std::int16_t kFsFileSize = 71;    // int64

}  // namespace IMStat::Tag
