#pragma once
// The bridge's wire traits over the API definition's type words: how each
// word and record is laid out on the wire, and the fewest bytes it can take.
//
// Encoding (both directions): little-endian and unaligned; texts, byte
// strings and lists are an i32 count followed by their bytes or items; an
// optional value is a presence byte followed by the value when present; a pair
// is its first element, then its second; a record is its fields in order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/api/api_types.h"

namespace velmorin::wire {

// The words themselves (Bool, U32, Text, List<T>, ...) and the C++ value
// each stands for are the API definition's (engine/api/api_types.h).
using namespace ::velmorin::api_types;

// A record is its own tag. `WireRecord<T>` describes it: `kName`,
// `kMinWireSize` and `visit_fields(record, visitor)`, which calls
// `visitor(tag, member)` for every field in wire order. The bridge records
// declare theirs in records.h; records that the API declared itself are
// described there and in foreign_records.h.
template <class T>
struct WireRecord;
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(WireRecord<T>::kName)>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = IsRecord<T>::value;

// The fewest bytes a value of the type can take on the wire. A reader checks
// an announced count against it before it reserves room for the items.
template <class Tag>
constexpr std::size_t min_wire_size();

namespace detail {
template <class T>
struct MinSize;
template <> struct MinSize<Bool> { static constexpr std::size_t value = 1; };
template <> struct MinSize<U8> { static constexpr std::size_t value = 1; };
template <> struct MinSize<I32> { static constexpr std::size_t value = 4; };
template <> struct MinSize<U32> { static constexpr std::size_t value = 4; };
template <> struct MinSize<F32> { static constexpr std::size_t value = 4; };
template <> struct MinSize<I64> { static constexpr std::size_t value = 8; };
template <> struct MinSize<U64> { static constexpr std::size_t value = 8; };
template <> struct MinSize<F64> { static constexpr std::size_t value = 8; };
template <> struct MinSize<Text> { static constexpr std::size_t value = 4; };
template <> struct MinSize<Bytes> { static constexpr std::size_t value = 4; };
template <> struct MinSize<F32Pair> { static constexpr std::size_t value = 8; };
template <> struct MinSize<U32Pair> { static constexpr std::size_t value = 8; };
template <> struct MinSize<Nothing> { static constexpr std::size_t value = 0; };
template <class T> struct MinSize<List<T>> { static constexpr std::size_t value = 4; };
template <class T> struct MinSize<Optional<T>> { static constexpr std::size_t value = 1; };
}  // namespace detail

template <class Tag>
constexpr std::size_t min_wire_size() {
  if constexpr (is_record_v<Tag>) {
    return WireRecord<Tag>::kMinWireSize;
  } else {
    return detail::MinSize<Tag>::value;
  }
}

namespace detail {
template <class... Tags>
struct TagList {};
template <class C, class M>
M member_type_of(M C::*);

// The description of a record whose struct was declared elsewhere: the wire
// types come from the record's field list, the members are given in order.
template <class T, class Tags, auto... Members>
struct MemberRecord;
template <class T, class... Tags, auto... Members>
struct MemberRecord<T, TagList<void, Tags...>, Members...> {
  static_assert(sizeof...(Tags) == sizeof...(Members), "one member per wire field");
  static_assert((std::is_same_v<decltype(member_type_of(Members)), typename Value<Tags>::type> && ...),
                "each member must have its wire type's value type");
  static constexpr std::size_t kMinWireSize = (std::size_t{0} + ... + min_wire_size<Tags>());
  template <class Record, class Visitor>
  static void visit_fields(Record& record, Visitor&& visitor) {
    (visitor(Tags{}, record.*Members), ...);
  }
};
}  // namespace detail

}  // namespace velmorin::wire

#define VELMORIN_DETAIL_COMMA_TAG(type, name) , type

// Describes a record declared outside the bridge (in namespace velmorin) by
// its members in wire order; use at namespace velmorin::wire scope.
#define VELMORIN_WIRE_RECORD_MEMBERS(Type, ...)                                                   \
  template <>                                                                                    \
  struct WireRecord<::velmorin::Type>                                                            \
      : detail::MemberRecord<::velmorin::Type,                                                   \
                             detail::TagList<void VELMORIN_FIELDS_##Type(VELMORIN_DETAIL_COMMA_TAG)>, \
                             __VA_ARGS__> {                                                      \
    static constexpr const char* kName = #Type;                                                  \
  };
