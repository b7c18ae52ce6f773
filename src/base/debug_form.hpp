#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The text form of values in log lines. Single-line: `Name { a: 1, b: [1, 2] }`, `Some("x")`,
// `None`. Multi-line (`debug_pretty`): every field or element on its own line, indented four
// blanks per level and followed by a comma; an empty list stays `[]`.
//
// A type joins by declaring `void debug_fmt(tarnwell::debug_form::Formatter&, const T&)` in its
// own namespace (found by argument-dependent lookup).
namespace tarnwell::debug_form {

class Formatter {
 public:
  explicit Formatter(bool pretty) : pretty_(pretty) {}
  bool pretty() const { return pretty_; }
  void write(std::string_view text) { out_.append(text); }
  // Starts a new line at the current depth (multi-line form only).
  void newline();
  void enter() { ++depth_; }
  void leave() { --depth_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  int depth_ = 0;
  bool pretty_;
};

void debug_fmt(Formatter& f, std::string_view s);
inline void debug_fmt(Formatter& f, const std::string& s) { debug_fmt(f, std::string_view(s)); }
inline void debug_fmt(Formatter& f, const char* s) { debug_fmt(f, std::string_view(s)); }
void debug_fmt(Formatter& f, bool b);
void debug_fmt(Formatter& f, std::int64_t n);
void debug_fmt(Formatter& f, std::uint64_t n);
template <std::integral I>
requires(!std::same_as<I, bool>) void debug_fmt(Formatter& f, I n) {
  if constexpr (std::is_signed_v<I>) {
    debug_fmt(f, static_cast<std::int64_t>(n));
  } else {
    debug_fmt(f, static_cast<std::uint64_t>(n));
  }
}
// Text written as it stands, without quotes: enumeration variant names and the like.
struct Raw {
  std::string_view text;
};
void debug_fmt(Formatter& f, const Raw& raw);

// An operating-system error: `Os { code: 2, kind: NotFound, message: "No such file or directory"
// }`.
void debug_fmt(Formatter& f, const std::error_code& e);

// Writes any value that has a `debug_fmt` overload.
template <class T>
void write_value(Formatter& f, const T& v) {
  debug_fmt(f, v);
}

// `Name { field: value, ... }`; a record without fields prints as its bare name.
class RecordBuilder {
 public:
  RecordBuilder(Formatter& f, std::string_view name) : f_(f) { f_.write(name); }
  template <class T>
  RecordBuilder& field(std::string_view name, const T& value) {
    open_field(name);
    write_value(f_, value);
    close_field();
    return *this;
  }
  void finish();

 private:
  void open_field(std::string_view name);
  void close_field();
  Formatter& f_;
  bool has_fields_ = false;
};

// `Name(a, b)`: enumeration variants that carry values.
class TupleBuilder {
 public:
  TupleBuilder(Formatter& f, std::string_view name) : f_(f) { f_.write(name); }
  template <class T>
  TupleBuilder& field(const T& value) {
    open_field();
    write_value(f_, value);
    close_field();
    return *this;
  }
  void finish();

 private:
  void open_field();
  void close_field();
  Formatter& f_;
  bool has_fields_ = false;
};

// `[a, b]`.
class ListBuilder {
 public:
  explicit ListBuilder(Formatter& f) : f_(f) { f_.write("["); }
  template <class T>
  ListBuilder& entry(const T& value) {
    open_entry();
    write_value(f_, value);
    close_entry();
    return *this;
  }
  void finish();

 private:
  void open_entry();
  void close_entry();
  Formatter& f_;
  bool has_entries_ = false;
};

template <class T>
void debug_fmt(Formatter& f, const std::optional<T>& v) {
  if (v) {
    TupleBuilder(f, "Some").field(*v).finish();
  } else {
    f.write("None");
  }
}

template <class T>
void debug_fmt(Formatter& f, const std::vector<T>& items) {
  ListBuilder list(f);
  for (const auto& item : items) list.entry(item);
  list.finish();
}

// Single-line debug form of `value`.
template <class T>
std::string debug(const T& value) {
  Formatter f(false);
  write_value(f, value);
  return f.take();
}

// Multi-line debug form of `value`.
template <class T>
std::string debug_pretty(const T& value) {
  Formatter f(true);
  write_value(f, value);
  return f.take();
}

// The name of the error kind of an errno value (`NotFound`, `PermissionDenied`, ...).
std::string_view error_kind_name(int errno_value);

}  // namespace tarnwell::debug_form
