// The local and roaming settings containers: typed values by key, kept in one
// SQLite database per container kind under the data root
// (settings/local.db, settings/roaming.db). The program and the
// background-task host may use the same container at the same time. A value
// written is read back at once by this process and survives this process
// being killed as soon as the write returns (it is journaled); it reaches
// the database, and so the other process, within a few tens of
// milliseconds (see settings_value_store.h); FlushSettings writes every
// pending value at once.
//
// Keys are compared without regard to case (ordinal, after simple upper-case
// mapping of each UTF-16 unit), as the platform's settings containers do:
// "Proxy_Type" and "proxy_type" name one value, and the spelling of the last
// write is the one Keys() reports. A key is 1 to 255 UTF-16 units long.
//
// Values keep their kind: a box of any kind of platform/core/box.h (numbers,
// Boolean, Char16, String, Guid, byte array); a value never converts to
// another kind. Storing null or the empty string removes the key.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/box.h"
#include "platform/core/guid.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::storage {

enum class ApplicationDataLocality : std::int32_t { Local = 0, Roaming = 1, Temporary = 2 };

// HRESULT_FROM_WIN32(ERROR_DATATYPE_MISMATCH): a value of a kind a setting
// cannot hold (an object that is not a box).
constexpr HRESULT E_DATATYPE_NOT_SUPPORTED = HRESULT_FROM_WIN32(1630);

// Writes every pending value of both containers into their databases now
// (the settings store calls it when it stops). Throws the storage failure.
void FlushSettings();

// The values of one container (the container's Values map).
class ApplicationDataContainerSettings final : public Object {
 public:
  explicit ApplicationDataContainerSettings(ApplicationDataLocality locality);

  // The stored value (a new box of its kind), or null when absent. Throws when
  // the database cannot be read.
  Ref<Object> Lookup(const String& key) const;
  bool HasKey(const String& key) const;
  // Stores a value under key, or removes the key for null or the empty
  // string. Returns true when an earlier value was replaced. Throws
  // E_INVALIDARG for a bad key, E_DATATYPE_NOT_SUPPORTED for an object that
  // is not a box, and the storage failure when the write fails.
  bool Insert(const String& key, const Ref<Object>& value);
  // Removes the key; false when it was not there.
  bool Remove(const String& key);
  void Clear();
  std::uint32_t Size() const;
  // Every key, in the spelling of its last write, ordered by folded key.
  std::vector<String> Keys() const;
  // The kind of the stored value: PropertyType::Empty when absent.
  PropertyType KindOf(const String& key) const;

  // Typed reads: nothing when the key is absent, holds another kind, or the
  // database cannot be read. They never throw.
  std::optional<String> GetString(const String& key) const;
  std::optional<std::int32_t> GetInt32(const String& key) const;
  std::optional<std::uint32_t> GetUInt32(const String& key) const;
  std::optional<std::int64_t> GetInt64(const String& key) const;
  std::optional<bool> GetBoolean(const String& key) const;
  std::optional<double> GetDouble(const String& key) const;
  std::optional<Guid> GetGuid(const String& key) const;
  std::optional<std::vector<std::uint8_t>> GetBytes(const String& key) const;

  // Typed writes (Insert with a box of that kind).
  void SetString(const String& key, const String& value) { Insert(key, box(value)); }
  void SetInt32(const String& key, std::int32_t value) { Insert(key, box(value)); }
  void SetUInt32(const String& key, std::uint32_t value) { Insert(key, box(value)); }
  void SetInt64(const String& key, std::int64_t value) { Insert(key, box(value)); }
  void SetBoolean(const String& key, bool value) { Insert(key, box(value)); }
  void SetDouble(const String& key, double value) { Insert(key, box(value)); }
  void SetGuid(const String& key, const Guid& value) { Insert(key, box(value)); }
  void SetBytes(const String& key, std::vector<std::uint8_t> value) { Insert(key, box(std::move(value))); }

  String GetRuntimeClassName() const override {
    return String(u"Windows.Storage.ApplicationDataContainerSettings");
  }

 private:
  template <class T>
  std::optional<T> Typed(const String& key) const;
  ApplicationDataLocality locality_;
};

// One settings container: the local or the roaming one.
class ApplicationDataContainer final : public Object {
 public:
  explicit ApplicationDataContainer(ApplicationDataLocality locality);
  // The container's name: empty for the two root containers.
  String Name() const { return String(); }
  ApplicationDataLocality Locality() const { return locality_; }
  Ref<ApplicationDataContainerSettings> Values() const { return values_; }
  String GetRuntimeClassName() const override { return String(u"Windows.Storage.ApplicationDataContainer"); }

 private:
  ApplicationDataLocality locality_;
  Ref<ApplicationDataContainerSettings> values_;
};

}  // namespace platform::storage
