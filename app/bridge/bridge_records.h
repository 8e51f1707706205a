#pragma once
// The bridge records as application classes, one per record of the API
// definition table, with the table's fields in its order under their lower
// camel case names (`full_stitch_count` is `fullStitchCount()`).
//
// Every class is an immutable value: one constructor takes every field, the
// getters only read. Equality is field by field in declared order (doubles
// numerically, so a not-a-number value equals nothing but the same object;
// optional fields equal when both absent or both equal; nested records by
// their own equality; list fields by identity, see SharedList). The hash is
// the exclusive or of the field hashes.

#include <QHashFunctions>

#include <cstddef>
#include <optional>
#include <type_traits>

#include "app/bridge/table_macros.h"
#include "app/bridge/wire_values.h"
#include "engine/api/api_table.h"

namespace velmorin::app {

namespace records {
using namespace ::velmorin::app::wire;

// Hash of one field value.
inline std::size_t fieldHash(const QString& v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(const QByteArray& v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(qint64 v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(quint64 v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(qint32 v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(bool v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(double v) noexcept { return ::qHash(v); }
inline std::size_t fieldHash(const QPointF& v) noexcept { return ::qHash(v.x()) ^ (::qHash(v.y()) * 31u); }
inline std::size_t fieldHash(const Cell& v) noexcept { return ::qHash(v.x) ^ (::qHash(v.y) * 31u); }
template <class T>
std::size_t fieldHash(const SharedList<T>& v) noexcept {
  return qHash(v);
}
template <class T>
std::size_t fieldHash(const T& record) noexcept
  requires is_record_v<T>
{
  return qHash(record);
}
template <class T>
std::size_t fieldHash(const std::optional<T>& v) noexcept {
  return v ? fieldHash(*v) : std::size_t{0x9e3779b9u};
}

#define VELMORIN_APP_FIELD_PARAM(type, name) , field_t<type> VELMORIN_APP_NAME(name)
#define VELMORIN_APP_FIELD_INIT(type, name) , VELMORIN_APP_MEMBER(name)(std::move(VELMORIN_APP_NAME(name)))
#define VELMORIN_APP_FIELD_GETTER(type, name) \
  const field_t<type>& VELMORIN_APP_NAME(name)() const { return VELMORIN_APP_MEMBER(name); }
#define VELMORIN_APP_FIELD_EQUAL(type, name) &&VELMORIN_APP_MEMBER(name) == other.VELMORIN_APP_MEMBER(name)
#define VELMORIN_APP_FIELD_HASH(type, name) hash ^= fieldHash(record.VELMORIN_APP_MEMBER(name));
#define VELMORIN_APP_FIELD_VISIT(type, name) visitor(std::type_identity<type>{}, VELMORIN_APP_MEMBER(name), #name);
#define VELMORIN_APP_FIELD_READ(type, name) , reader.template read<type>()
#define VELMORIN_APP_FIELD_MEMBER(type, name) field_t<type> VELMORIN_APP_MEMBER(name);

#define VELMORIN_APP_RECORD(Name)                                                                     \
  class Name {                                                                                        \
   public:                                                                                            \
    static constexpr const char* kWireName = #Name;                                                   \
    Name(VELMORIN_APP_DROP_FIRST(VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_PARAM)))                   \
        : VELMORIN_APP_DROP_FIRST(VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_INIT)) {}                 \
    VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_GETTER)                                                 \
                                                                                                      \
    bool operator==(const Name& other) const {                                                        \
      return this == &other || (true VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_EQUAL));               \
    }                                                                                                 \
    friend std::size_t qHash(const Name& record, std::size_t seed = 0) noexcept {                    \
      std::size_t hash = 0;                                                                           \
      VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_HASH) return hash ^ seed;                             \
    }                                                                                                 \
    /* Calls visitor(std::type_identity<word>, value, "table_name") per field in wire order. */                    \
    template <class Visitor>                                                                          \
    void visitFields(Visitor&& visitor) const {                                                       \
      VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_VISIT)                                                \
    }                                                                                                 \
    /* Reads the fields in wire order (a braced list evaluates left to right). */                    \
    template <class Reader>                                                                           \
    static Name readFrom(Reader& reader) {                                                            \
      return Name{VELMORIN_APP_DROP_FIRST(VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_READ))};          \
    }                                                                                                 \
                                                                                                      \
   private:                                                                                           \
    VELMORIN_FIELDS_##Name(VELMORIN_APP_FIELD_MEMBER)                                                 \
  };

VELMORIN_BRIDGE_RECORDS(VELMORIN_APP_RECORD)

#undef VELMORIN_APP_RECORD
#undef VELMORIN_APP_FIELD_PARAM
#undef VELMORIN_APP_FIELD_INIT
#undef VELMORIN_APP_FIELD_GETTER
#undef VELMORIN_APP_FIELD_EQUAL
#undef VELMORIN_APP_FIELD_HASH
#undef VELMORIN_APP_FIELD_VISIT
#undef VELMORIN_APP_FIELD_READ
#undef VELMORIN_APP_FIELD_MEMBER

}  // namespace records

#define VELMORIN_APP_EXPORT_RECORD(Name) using records::Name;
VELMORIN_BRIDGE_RECORDS(VELMORIN_APP_EXPORT_RECORD)
#undef VELMORIN_APP_EXPORT_RECORD

}  // namespace velmorin::app
