#pragma once
// The type words of the API definition (api_table.h) and the C++ value each
// stands for. A record's name is its own word: its value is the record.
// How each word is encoded on the wire is the bridge's business.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmorin::api_types {

struct Bool {};
struct U8 {};
struct I32 {};
struct U32 {};
struct F32 {};
struct I64 {};
struct U64 {};
struct F64 {};
struct Text {};    // UTF-8
struct Bytes {};   // any bytes
struct F32Pair {};
struct U32Pair {};
struct Nothing {};  // result of a function that returns no value
template <class T>
struct List {};
template <class T>
struct Optional {};

// The C++ value of a word; any other type (a record) stands for itself.
template <class Word, class = void>
struct Value {
  using type = Word;
};
template <> struct Value<Bool> { using type = bool; };
template <> struct Value<U8> { using type = std::uint8_t; };
template <> struct Value<I32> { using type = std::int32_t; };
template <> struct Value<U32> { using type = std::uint32_t; };
template <> struct Value<F32> { using type = float; };
template <> struct Value<I64> { using type = std::int64_t; };
template <> struct Value<U64> { using type = std::uint64_t; };
template <> struct Value<F64> { using type = double; };
template <> struct Value<Text> { using type = std::string; };
template <> struct Value<Bytes> { using type = std::vector<std::uint8_t>; };
template <> struct Value<F32Pair> { using type = std::pair<float, float>; };
template <> struct Value<U32Pair> { using type = std::pair<std::uint32_t, std::uint32_t>; };
template <class T> struct Value<List<T>> { using type = std::vector<typename Value<T>::type>; };
template <class T> struct Value<Optional<T>> { using type = std::optional<typename Value<T>::type>; };

template <class Word>
using value_t = typename Value<Word>::type;

}  // namespace velmorin::api_types
