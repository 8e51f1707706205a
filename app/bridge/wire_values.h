#pragma once
// The words of the bridge's wire types on the application's side, and the Qt
// value each one carries. The API definition table is written with these
// words; `value_t<Tag>` is what a wrapper takes or gives for a value of that
// wire type, `field_t<Tag>` what a bridge record holds.
//
//   Bool -> bool            U8, U32, I64 -> qint64 (U8/U32 range-checked when sent)
//   I32 -> qint32           U64 -> quint64 (held without loss)
//   F32, F64 -> double      Text -> QString     Bytes -> QByteArray
//   F32Pair -> QPointF      U32Pair -> Cell
//   List<T> -> QList        Optional<T> -> std::optional     a record -> its class

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace velmorin::app {

// One chart cell by its 0-based column and row.
struct Cell {
  qint64 x = 0;
  qint64 y = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A list held by a bridge record. Records compare list fields by identity:
// two records built from equal but separate lists are different values, while
// copies of one record share its list and stay equal.
template <class T>
class SharedList {
 public:
  SharedList() : m_items(std::make_shared<const QList<T>>()) {}
  SharedList(QList<T> items) : m_items(std::make_shared<const QList<T>>(std::move(items))) {}

  const QList<T>& list() const { return *m_items; }
  qsizetype size() const { return m_items->size(); }
  bool isEmpty() const { return m_items->isEmpty(); }
  const T& operator[](qsizetype i) const { return (*m_items)[i]; }
  auto begin() const { return m_items->cbegin(); }
  auto end() const { return m_items->cend(); }

  friend bool operator==(const SharedList& a, const SharedList& b) { return a.m_items == b.m_items; }
  friend std::size_t qHash(const SharedList& list, std::size_t seed = 0) noexcept {
    return std::hash<const void*>{}(list.m_items.get()) ^ seed;
  }

 private:
  std::shared_ptr<const QList<T>> m_items;
};

namespace wire {

struct Bool {};
struct U8 {};
struct I32 {};
struct U32 {};
struct F32 {};
struct I64 {};
struct U64 {};
struct F64 {};
struct Text {};
struct Bytes {};
struct F32Pair {};
struct U32Pair {};
struct Nothing {};
template <class T>
struct List {};
template <class T>
struct Optional {};

// The words of the table's error-channel column.
struct Fallible {};
struct Infallible {};

// A bridge record is its own word; its class names itself in `kWireName`.
template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(T::kWireName)>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = IsRecord<T>::value;

template <class Tag, class = void>
struct Value;
template <> struct Value<Bool> { using type = bool; };
template <> struct Value<U8> { using type = qint64; };
template <> struct Value<I32> { using type = qint32; };
template <> struct Value<U32> { using type = qint64; };
template <> struct Value<F32> { using type = double; };
template <> struct Value<I64> { using type = qint64; };
template <> struct Value<U64> { using type = quint64; };
template <> struct Value<F64> { using type = double; };
template <> struct Value<Text> { using type = QString; };
template <> struct Value<Bytes> { using type = QByteArray; };
template <> struct Value<F32Pair> { using type = QPointF; };
template <> struct Value<U32Pair> { using type = Cell; };
template <> struct Value<Nothing> { using type = void; };
template <class T> struct Value<List<T>> { using type = QList<typename Value<T>::type>; };
template <class T> struct Value<Optional<T>> { using type = std::optional<typename Value<T>::type>; };
template <class T> struct Value<T, std::enable_if_t<is_record_v<T>>> { using type = T; };

template <class Tag>
using value_t = typename Value<Tag>::type;

// What a record field of that word holds: lists are shared (see SharedList).
template <class Tag>
struct Field {
  using type = value_t<Tag>;
};
template <class T>
struct Field<List<T>> {
  using type = SharedList<value_t<T>>;
};
template <class Tag>
using field_t = typename Field<Tag>::type;

}  // namespace wire
}  // namespace velmorin::app
