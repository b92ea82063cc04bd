/*
 * Gives answers that are plain values their coding and description, and checks such a value's type
 * before handing it on.
 */
#include <quodra/Base/TypedCollections.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Query/QueryResult.h>

namespace quodra {

QD_DEFINE_CODABLE(_QDQueryResult, Codable);
QD_DEFINE_CODABLE(_QDQueryResultWithPropertyList, _QDQueryResult);

std::string _QDQueryResult::description() const { return format("<%@ %p>", codableClass().name, this); }

_QDQueryResultWithPropertyList::_QDQueryResultWithPropertyList(Decoder& decoder)
    : _propertyList(decoder.decodePropertyList("propertyList")) {}

void _QDQueryResultWithPropertyList::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("propertyList", _propertyList);
}

Value _QDQueryResultWithPropertyList::propertyListWithClass(ValueKinds kinds, ValueKinds elementKinds) const {
  if (!_QDIsKindOfClasses(_propertyList, kinds)) return {};
  // A collection passes or fails as a whole: an array of strings that holds one number comes back
  // absent if only strings are allowed, and is not trimmed to the elements that fit.
  if (_propertyList.array() && !_QDIsArrayWithValuesOfClasses(_propertyList, elementKinds)) return {};
  if (_propertyList.dictionary() && !_QDIsDictionaryWithKeysAndValuesOfClasses(_propertyList, elementKinds)) return {};
  return _propertyList;
}

}  // namespace quodra
