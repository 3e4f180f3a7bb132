/*
 * Maps typed boxes to and from the rows of a settings store. A key is folded to upper case to
 * identify the row, and its original spelling travels beside it; a value becomes a kind number
 * plus either a 64-bit integer or a blob. Single-key calls go through the store's Read and Write,
 * which see pending values, while whole-container calls run SQL through WithDatabase, which first
 * brings the database up to date. Container objects hold only their locality, so those of the same
 * locality share one store per process.
 */
#include "platform/storage/settings_container.h"

#include <cstring>

#include "platform/core/exception.h"
#include "platform/storage/data_root.h"
#include "platform/storage/settings_value_store.h"
#include "platform/storage/sqlite_db.h"
#include "platform/storage/storage_internal.h"
#include "platform/text/case_map.h"

namespace platform::storage {

namespace {

constexpr std::size_t kMaxKeyLength = 255;

detail::SettingsValueStore& Store(ApplicationDataLocality locality) {
  // Each store is built on first use and lives until the process exits. It receives a function
  // rather than a path, so it can ask again when the data root changes.
  static detail::SettingsValueStore local([] { return SettingsFolderPath() / "local.db"; });
  static detail::SettingsValueStore roaming([] { return SettingsFolderPath() / "roaming.db"; });
  return locality == ApplicationDataLocality::Roaming ? roaming : local;
}

// A key as the store keeps it: UTF-16LE bytes.
std::string KeyBytes(std::u16string_view key) {
  std::vector<std::uint8_t> bytes = detail::ToUtf16Le(key);
  return std::string(bytes.begin(), bytes.end());
}

// The length is checked in UTF-16 units before folding. "Proxy_Type" folds to "PROXY_TYPE" and is
// kept as 20 bytes.
std::string FoldedKey(const String& key) {
  if (key.IsEmpty() || key.Length() > kMaxKeyLength) throw InvalidArgumentException();
  return KeyBytes(text::ToUpper(key.View()));
}

using Encoded = detail::SettingValue;

// Floating-point values keep their bit pattern instead of being converted: 1.0f is stored as
// 0x3F800000, or 1065353216. A UInt64 above the signed range is stored as a negative number, and
// the cast in FromBits restores it.
template <class T>
std::int64_t Bits(T v) {
  if constexpr (std::is_same_v<T, float>) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
  } else if constexpr (std::is_same_v<T, double>) {
    std::int64_t u;
    std::memcpy(&u, &v, 8);
    return u;
  } else {
    return static_cast<std::int64_t>(v);
  }
}

// Nothing for a value that removes the key (null, empty string).
std::optional<Encoded> Encode(const Ref<Object>& value) {
  PropertyType kind = platform::KindOf(value);
  Encoded e;
  e.kind = static_cast<std::int64_t>(kind);
  auto scalar = [&](auto v) { e.integer = Bits(v); };
  // A kind added here needs its counterpart in Decode, and one held as a blob also needs to be in
  // IsBlobKind of the value store, because a row does not record is_blob.
  switch (kind) {
    case PropertyType::Empty: return std::nullopt;
    case PropertyType::UInt8: scalar(unbox<std::uint8_t>(value)); break;
    case PropertyType::Int16: scalar(unbox<std::int16_t>(value)); break;
    case PropertyType::UInt16: scalar(unbox<std::uint16_t>(value)); break;
    case PropertyType::Int32: scalar(unbox<std::int32_t>(value)); break;
    case PropertyType::UInt32: scalar(unbox<std::uint32_t>(value)); break;
    case PropertyType::Int64: scalar(unbox<std::int64_t>(value)); break;
    case PropertyType::UInt64: scalar(unbox<std::uint64_t>(value)); break;
    case PropertyType::Single: scalar(unbox<float>(value)); break;
    case PropertyType::Double: scalar(unbox<double>(value)); break;
    case PropertyType::Char16: scalar(unbox<char16_t>(value)); break;
    case PropertyType::Boolean: scalar(unbox<bool>(value) ? 1 : 0); break;
    case PropertyType::String: {
      String s = unbox<String>(value);
      if (s.IsEmpty()) return std::nullopt;
      e.is_blob = true;
      e.blob = detail::ToUtf16Le(s.View());
      break;
    }
    case PropertyType::Guid: {
      auto b = unbox<Guid>(value).ToBytes();
      e.is_blob = true;
      e.blob.assign(b.begin(), b.end());
      break;
    }
    // Unlike an empty string, an empty array is not turned into a removal here.
    case PropertyType::UInt8Array:
      e.is_blob = true;
      e.blob = unbox<std::vector<std::uint8_t>>(value);
      break;
    default:
      throw COMException(E_DATATYPE_NOT_SUPPORTED);
  }
  return e;
}

template <class T>
Ref<Object> FromBits(std::int64_t v) {
  if constexpr (std::is_same_v<T, float>) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    float f;
    std::memcpy(&f, &u, 4);
    return box(f);
  } else if constexpr (std::is_same_v<T, double>) {
    double d;
    std::memcpy(&d, &v, 8);
    return box(d);
  } else if constexpr (std::is_same_v<T, bool>) {
    return box(v != 0);
  } else {
    return box(static_cast<T>(v));
  }
}

// The box for a stored value; null for a value that does not hold what its kind says.
Ref<Object> Decode(const Encoded& stored) {
  auto kind = static_cast<PropertyType>(stored.kind);
  if (stored.is_null) return nullptr;
  if (stored.is_blob) {
    // The blob flag and the kind can come from a journal record as separate fields, so a blob
    // under a numeric kind is possible and gives null.
    const std::vector<std::uint8_t>& b = stored.blob;
    switch (kind) {
      case PropertyType::String: {
        auto s = detail::FromUtf16Le(b);
        if (!s || s->empty()) return nullptr;
        return make<Box<String>>(String(std::move(*s)));
      }
      case PropertyType::Guid:
        // FromBytes gets only a pointer, so the length has to be checked first.
        if (b.size() != 16) return nullptr;
        return box(Guid::FromBytes(b.data()));
      case PropertyType::UInt8Array:
        return box(b);
      default:
        return nullptr;
    }
  }
  const std::int64_t v = stored.integer;
  switch (kind) {
    case PropertyType::UInt8: return FromBits<std::uint8_t>(v);
    case PropertyType::Int16: return FromBits<std::int16_t>(v);
    case PropertyType::UInt16: return FromBits<std::uint16_t>(v);
    case PropertyType::Int32: return FromBits<std::int32_t>(v);
    case PropertyType::UInt32: return FromBits<std::uint32_t>(v);
    case PropertyType::Int64: return FromBits<std::int64_t>(v);
    case PropertyType::UInt64: return FromBits<std::uint64_t>(v);
    case PropertyType::Single: return FromBits<float>(v);
    case PropertyType::Double: return FromBits<double>(v);
    case PropertyType::Char16: return FromBits<char16_t>(v);
    case PropertyType::Boolean: return FromBits<bool>(v);
    default: return nullptr;  // a kind this build does not know
  }
}

}  // namespace

ApplicationDataContainerSettings::ApplicationDataContainerSettings(ApplicationDataLocality locality)
    : locality_(locality) {
  // Store() picks the local database for anything but Roaming, so without this check Temporary
  // would share the local values.
  if (locality != ApplicationDataLocality::Local && locality != ApplicationDataLocality::Roaming)
    throw InvalidArgumentException();
}

Ref<Object> ApplicationDataContainerSettings::Lookup(const String& key) const {
  std::optional<Encoded> stored = Store(locality_).Read(FoldedKey(key));
  // An absent key and a stored value that does not decode both come back as null, so HasKey and
  // KindOf report them alike.
  return stored ? Decode(*stored) : nullptr;
}

bool ApplicationDataContainerSettings::HasKey(const String& key) const { return static_cast<bool>(Lookup(key)); }

PropertyType ApplicationDataContainerSettings::KindOf(const String& key) const {
  // The qualification is needed: inside the class, the member KindOf hides the free function.
  return platform::KindOf(Lookup(key));
}

bool ApplicationDataContainerSettings::Insert(const String& key, const Ref<Object>& value) {
  // Folding comes first, so a bad key throws before the value is looked at, even when the value
  // would only lead to a removal.
  std::string fold = FoldedKey(key);
  std::optional<Encoded> e = Encode(value);
  if (!e) return Remove(key);
  return Store(locality_).Write(detail::SettingWrite{std::move(fold), KeyBytes(key.View()), std::move(e)});
}

bool ApplicationDataContainerSettings::Remove(const String& key) {
  // A write without a value is a removal. It is journaled and flushed like any other write, and
  // the result tells whether a value existed before.
  return Store(locality_).Write(detail::SettingWrite{FoldedKey(key), KeyBytes(key.View()), std::nullopt});
}

void ApplicationDataContainerSettings::Clear() {
  // Pending writes go into the database and this process's journals are deleted before the DELETE
  // runs, so none of them can bring a value back later. Passing true drops the cached values as
  // well.
  Store(locality_).WithDatabase([](detail::SqliteDb& db) { db.Exec("DELETE FROM settings_values"); }, true);
}

std::uint32_t ApplicationDataContainerSettings::Size() const {
  std::uint32_t n = 0;
  Store(locality_).WithDatabase(
      [&](detail::SqliteDb& db) {
        detail::SqliteStatement st(db, "SELECT COUNT(*) FROM settings_values");
        if (st.Step()) n = static_cast<std::uint32_t>(st.ColumnInt64(0));
      },
      false);
  return n;
}

std::vector<String> ApplicationDataContainerSettings::Keys() const {
  std::vector<String> out;
  Store(locality_).WithDatabase(
      [&](detail::SqliteDb& db) {
        // Blobs compare byte by byte, and the low byte of each unit comes first, so the order is
        // not that of the code units: U+0100 (00 01) sorts before "A" (41 00).
        detail::SqliteStatement st(db, "SELECT key FROM settings_values ORDER BY fold");
        while (st.Step()) {
          // A key blob that is not valid text is skipped, so the list can be shorter than Size().
          if (auto k = detail::FromUtf16Le(st.ColumnBlob(0))) out.emplace_back(std::move(*k));
        }
      },
      false);
  return out;
}

// Only the typed reads swallow a failure; Lookup, HasKey and KindOf let it through, so a caller
// that must tell "absent" from "unreadable" should use those.
template <class T>
std::optional<T> ApplicationDataContainerSettings::Typed(const String& key) const {
  try {
    return try_unbox<T>(Lookup(key));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<String> ApplicationDataContainerSettings::GetString(const String& key) const { return Typed<String>(key); }
std::optional<std::int32_t> ApplicationDataContainerSettings::GetInt32(const String& key) const {
  return Typed<std::int32_t>(key);
}
std::optional<std::uint32_t> ApplicationDataContainerSettings::GetUInt32(const String& key) const {
  return Typed<std::uint32_t>(key);
}
std::optional<std::int64_t> ApplicationDataContainerSettings::GetInt64(const String& key) const {
  return Typed<std::int64_t>(key);
}
std::optional<bool> ApplicationDataContainerSettings::GetBoolean(const String& key) const { return Typed<bool>(key); }
std::optional<double> ApplicationDataContainerSettings::GetDouble(const String& key) const {
  return Typed<double>(key);
}
std::optional<Guid> ApplicationDataContainerSettings::GetGuid(const String& key) const { return Typed<Guid>(key); }
std::optional<std::vector<std::uint8_t>> ApplicationDataContainerSettings::GetBytes(const String& key) const {
  return Typed<std::vector<std::uint8_t>>(key);
}

// A store that has not opened a database has nothing pending and returns at once.
void FlushSettings() {
  Store(ApplicationDataLocality::Local).Flush();
  Store(ApplicationDataLocality::Roaming).Flush();
}

// Making the values object also checks the locality, so a container for Temporary cannot be built.
ApplicationDataContainer::ApplicationDataContainer(ApplicationDataLocality locality)
    : locality_(locality), values_(make<ApplicationDataContainerSettings>(locality)) {}

}  // namespace platform::storage
