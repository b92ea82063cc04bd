// A dictionary whose values are decoded only when they are asked for, so that a proxy is cheap to make and to send. A
// list never changes, and any thread may use it.
#pragma once

#include <quodra/Database/Units.h>
#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Core/Lazy.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {

class QDContext;
class _QDLazyPropertyList;
class _QDPlistHint;

using SharedLazyPropertyList = std::shared_ptr<const _QDLazyPropertyList>;

// By itself, a list without a dictionary.
class _QDLazyPropertyList : public Codable {
 public:
  QD_CODABLE;
  _QDLazyPropertyList() = default;
  explicit _QDLazyPropertyList(Decoder&) {}
  void encodeWithCoder(Encoder&) const override {}

  static SharedLazyPropertyList lazyPropertyListWithPropertyList(Dictionary dictionary);
  // Of bytes in the database's compacted form.
  static SharedLazyPropertyList lazyPropertyListWithPropertyListData(Data data);
  // Several lists seen as one. For a key that two have, a lookup takes the first and propertyList() the last.
  static SharedLazyPropertyList lazyPropertyListWithLazyPropertyLists(std::vector<SharedLazyPropertyList> lists);
  // Null for a unit that is none or missing. The list outlives the context and the unit.
  static SharedLazyPropertyList lazyPropertyListWithContext(const QDContext& context, PlistUnit unit);

  // The whole dictionary; absent when there is none.
  Value propertyList() const { return _getPropertyList(); }
  // Absent unless the value is of one of `kinds`. A collection loses its members that are not of `memberKinds`.
  Value objectForPropertyListKey(std::string_view key, ValueKinds kinds = ValueKinds::any(),
                                 ValueKinds memberKinds = ValueKinds::any()) const;
  // Those of the keys that have a value.
  Dictionary objectsForPropertyListKeys(std::span<const std::string> keys) const;

 private:
  virtual Value _getPropertyList() const { return {}; }
  virtual Value _getValue(std::string_view /*key*/) const { return {}; }
};

// The whole dictionary of a list that may be null.
std::optional<Dictionary> dictionaryOf(const SharedLazyPropertyList& list);

class _QDFullLazyPropertyList final : public _QDLazyPropertyList {
 public:
  QD_CODABLE;
  explicit _QDFullLazyPropertyList(Dictionary dictionary) : _plist(std::move(dictionary)) {}
  explicit _QDFullLazyPropertyList(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  Value _getPropertyList() const override { return _plist; }
  Value _getValue(std::string_view key) const override { return _plist[key]; }

  const Value _plist;
};

class _QDConcreteLazyPropertyList final : public _QDLazyPropertyList {
 public:
  QD_CODABLE;
  explicit _QDConcreteLazyPropertyList(Data data) : _plistData(std::move(data)) {}
  explicit _QDConcreteLazyPropertyList(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  Value _getPropertyList() const override;
  Value _getValue(std::string_view key) const override;
  _QDPlistHint* hint() const;

  const Data _plistData;
  Lazy<std::shared_ptr<_QDPlistHint>> _plistHint;
};

class _QDCompoundLazyPropertyList final : public _QDLazyPropertyList {
 public:
  QD_CODABLE;
  explicit _QDCompoundLazyPropertyList(std::vector<SharedLazyPropertyList> lists) : _plists(std::move(lists)) {}
  explicit _QDCompoundLazyPropertyList(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

 private:
  Value _getPropertyList() const override;
  Value _getValue(std::string_view key) const override;

  const std::vector<SharedLazyPropertyList> _plists;  // None is null.
};

}  // namespace quodra
