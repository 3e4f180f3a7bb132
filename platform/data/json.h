// JSON values in the shape of Windows.Data.Json: JsonValue (null, boolean,
// number, string, or a handle on an object or array), JsonObject (members in
// insertion order; a replaced member keeps its place) and JsonArray. Objects
// and arrays are shared by reference, as on the platform: the object that
// GetNamedObject returns is the one held inside its parent.
//
// Parse throws platform::Exception with WEB_E_INVALID_JSON_STRING for text
// that is not JSON of the wanted kind, holds a number out of the range of a
// double, or nests deeper than 1024 levels; TryParse answers false instead. A Get call on a value of another kind throws
// E_ILLEGAL_METHOD_CALL; a GetNamed call for a missing name throws
// WEB_E_JSON_VALUE_NOT_FOUND unless it is given a default.
//
// Stringify writes compact JSON (no spaces); numbers as JavaScript writes
// them (1, 0.5, 1e+21); a number that is not finite as null. Not synchronised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/box.h"
#include "platform/core/hresult.h"
#include "platform/core/object.h"
#include "platform/core/string.h"

namespace platform::data {

constexpr HRESULT WEB_E_INVALID_JSON_STRING = static_cast<HRESULT>(0x83750007u);
constexpr HRESULT WEB_E_INVALID_JSON_NUMBER = static_cast<HRESULT>(0x83750008u);
constexpr HRESULT WEB_E_JSON_VALUE_NOT_FOUND = static_cast<HRESULT>(0x83750009u);

// Deepest nesting of objects and arrays that Parse accepts and Stringify writes.
constexpr int kJsonMaxDepth = 1024;

enum class JsonValueType : std::int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Object = 5 };

// Appends `s` as a JSON string (quotes included): quotation mark, reverse
// solidus and control characters escaped, everything else as it is.
void AppendJsonString(std::u16string& out, std::u16string_view s);

class JsonValue;
class JsonObject;
class JsonArray;

// What every JSON value answers.
class IJsonValue : public Object {
 public:
  virtual JsonValueType ValueType() const = 0;
  virtual String Stringify() const;
  virtual String GetString() const;
  virtual double GetNumber() const;
  virtual bool GetBoolean() const;
  virtual Ref<JsonArray> GetArray() const;
  virtual Ref<JsonObject> GetObject() const;
  String ToString() const override { return Stringify(); }
};

class JsonValue final : public IJsonValue {
 public:
  // A null value.
  JsonValue() = default;

  static Ref<JsonValue> CreateNullValue();
  static Ref<JsonValue> CreateBooleanValue(bool value);
  static Ref<JsonValue> CreateNumberValue(double value);
  static Ref<JsonValue> CreateStringValue(const String& value);
  // Any JSON text: a scalar, an object or an array.
  static Ref<JsonValue> Parse(const String& input);
  static bool TryParse(const String& input, Ref<JsonValue>* result);
  // A value standing for an existing one (an object or array is shared).
  static Ref<JsonValue> From(const Ref<IJsonValue>& value);

  JsonValueType ValueType() const override { return type_; }
  String GetString() const override;
  double GetNumber() const override;
  bool GetBoolean() const override;
  Ref<JsonArray> GetArray() const override;
  Ref<JsonObject> GetObject() const override;
  String GetRuntimeClassName() const override;

 private:
  JsonValueType type_ = JsonValueType::Null;
  bool bool_ = false;
  double number_ = 0;
  String string_;
  Ref<IJsonValue> composite_;  // the object or array
};

class JsonObject final : public IJsonValue {
 public:
  JsonObject() = default;

  static Ref<JsonObject> Parse(const String& input);
  static bool TryParse(const String& input, Ref<JsonObject>* result);

  JsonValueType ValueType() const override { return JsonValueType::Object; }
  Ref<JsonObject> GetObject() const override;

  // Named members. The one-argument forms throw WEB_E_JSON_VALUE_NOT_FOUND
  // for a missing name; the forms with a default return it then. A member of
  // another kind throws E_ILLEGAL_METHOD_CALL in both forms.
  Ref<JsonValue> GetNamedValue(const String& name) const;
  Ref<JsonValue> GetNamedValue(const String& name, const Ref<JsonValue>& defaultValue) const;
  Ref<JsonObject> GetNamedObject(const String& name) const;
  Ref<JsonObject> GetNamedObject(const String& name, const Ref<JsonObject>& defaultValue) const;
  Ref<JsonArray> GetNamedArray(const String& name) const;
  Ref<JsonArray> GetNamedArray(const String& name, const Ref<JsonArray>& defaultValue) const;
  String GetNamedString(const String& name) const;
  String GetNamedString(const String& name, const String& defaultValue) const;
  double GetNamedNumber(const String& name) const;
  double GetNamedNumber(const String& name, double defaultValue) const;
  bool GetNamedBoolean(const String& name) const;
  bool GetNamedBoolean(const String& name, bool defaultValue) const;
  // Sets a member; a null value is stored as JSON null.
  void SetNamedValue(const String& name, const Ref<IJsonValue>& value);

  // Map calls. Insert returns true when it replaced a member; Lookup and
  // Remove throw OutOfBoundsException for a missing key.
  std::uint32_t Size() const { return static_cast<std::uint32_t>(members_.size()); }
  bool HasKey(const String& key) const { return index_.count(key) != 0; }
  Ref<IJsonValue> Lookup(const String& key) const;
  bool Insert(const String& key, const Ref<IJsonValue>& value);
  void Remove(const String& key);
  void Clear();
  // The members in order.
  const std::vector<std::pair<String, Ref<IJsonValue>>>& Members() const noexcept { return members_; }
  String GetRuntimeClassName() const override;

 private:
  const Ref<IJsonValue>* Find(const String& name) const;
  std::vector<std::pair<String, Ref<IJsonValue>>> members_;
  std::unordered_map<String, std::size_t> index_;
};

class JsonArray final : public IJsonValue {
 public:
  JsonArray() = default;

  static Ref<JsonArray> Parse(const String& input);
  static bool TryParse(const String& input, Ref<JsonArray>* result);

  JsonValueType ValueType() const override { return JsonValueType::Array; }
  Ref<JsonArray> GetArray() const override;

  // Typed element reads: OutOfBoundsException past the end,
  // E_ILLEGAL_METHOD_CALL for an element of another kind.
  Ref<JsonObject> GetObjectAt(std::uint32_t index) const;
  Ref<JsonArray> GetArrayAt(std::uint32_t index) const;
  String GetStringAt(std::uint32_t index) const;
  double GetNumberAt(std::uint32_t index) const;
  bool GetBooleanAt(std::uint32_t index) const;

  // Vector calls (a null value is stored as JSON null).
  std::uint32_t Size() const { return static_cast<std::uint32_t>(items_.size()); }
  Ref<IJsonValue> GetAt(std::uint32_t index) const;
  void SetAt(std::uint32_t index, const Ref<IJsonValue>& value);
  void InsertAt(std::uint32_t index, const Ref<IJsonValue>& value);
  void RemoveAt(std::uint32_t index);
  void Append(const Ref<IJsonValue>& value);
  void RemoveAtEnd();
  void Clear() { items_.clear(); }
  const std::vector<Ref<IJsonValue>>& Items() const noexcept { return items_; }
  String GetRuntimeClassName() const override;

 private:
  std::vector<Ref<IJsonValue>> items_;
};

}  // namespace platform::data
