/*
 * Carries the outcome of an operation that can fail, as one object holding a value or an error. A
 * function returns its value directly, or returns what fail() gives, and the converting
 * constructors pick the side. Callers test ok() first and then read value() or error(), since each
 * accessor requires its own side to be active. The void form keeps just an optional error, so a
 * default-constructed one means success.
 */
#pragma once
// A small result type: either a value or an error, never both. Engine
// operations that can fail return one of these instead of throwing.

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmorin {

// Wraps an error so that it converts into any Result with that error type.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

// Takes string literals ahead of the template, which would decay them to a const char* error
// instead of an owned string.
inline Failure<std::string> fail(const char* error) { return Failure<std::string>{error}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& value) : m_state(std::in_place_index<0>, value) {}
  Result(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
  // Index rather than type selects the side, so T and E may both be std::string.
  template <class F>
  Result(Failure<F> failure) : m_state(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(m_state); }
  const T& value() const& { assert(ok()); return std::get<0>(m_state); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(m_state)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // Without std::move, *this is an lvalue here and the call would pick the & overload, whose
  // result cannot bind to T&&. Moving the value out leaves ok() true.
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(m_state); }
  const E& error() const& { assert(!ok()); return std::get<1>(m_state); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(m_state)); }

 private:
  std::variant<T, E> m_state;
};

// A result that carries no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
  Result(Failure<F> failure) : m_error(std::move(failure.error)) {}

  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & { assert(!ok()); return *m_error; }
  const E& error() const& { assert(!ok()); return *m_error; }
  E&& error() && { assert(!ok()); return std::move(*m_error); }

 private:
  std::optional<E> m_error;
};

}  // namespace velmorin
