// The root of every answer to a query. An answer does not change once it is made, and any thread may use it.
#pragma once

#include <quodra/Platform/Coding/Coder.h>
#include <quodra/Platform/Values/ValueKinds.h>

namespace quodra {

class QD_EXPORT _QDQueryResult : public Codable {
 public:
  QD_CODABLE;
  void encodeWithCoder(Encoder&) const override {}

  // By identity, unless a subclass knows better. The query cache keeps one of each group of equal results.
  virtual bool isEqual(const _QDQueryResult& other) const { return this == &other; }
  virtual size_t hash() const { return reinterpret_cast<uintptr_t>(this); }
  virtual std::string description() const;

 protected:
  _QDQueryResult() = default;
};

using SharedQueryResult = std::shared_ptr<_QDQueryResult>;
using QueryResults = std::vector<SharedQueryResult>;

// An answer that is a plain value.
class QD_EXPORT _QDQueryResultWithPropertyList final : public _QDQueryResult {
 public:
  QD_CODABLE;
  explicit _QDQueryResultWithPropertyList(Value propertyList) : _propertyList(std::move(propertyList)) {}
  explicit _QDQueryResultWithPropertyList(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  const Value& propertyList() const { return _propertyList; }
  // Absent unless the value is of one of `kinds` and, if it is a collection, all that it holds is of `elementKinds`.
  Value propertyListWithClass(ValueKinds kinds, ValueKinds elementKinds = XHYGetPropertyListClasses()) const;

 private:
  const Value _propertyList;
};

}  // namespace quodra
