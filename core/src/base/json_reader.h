#pragma once
// A strict pull reader for JSON documents held whole in a byte buffer, and the declarative
// record machinery that every record reader of the core is written on.
//
// Framing: one value, only space, tab, CR and LF around it; an empty document and a leading
// byte-order mark are refused. Values that are read nest at most 127 levels (the outermost value
// is level 1); a value that a record skips must only be well-formed, at any depth. Every fault
// says what was wrong, the key or value concerned, what was expected, and the line and column at
// which reading stopped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumrek/core/base/error.h"

namespace zumrek::json {

inline constexpr std::size_t kMaxDepth = 127;

enum class FaultKind : std::uint8_t {
  Syntax,              // malformed JSON, a byte-order mark included
  EndOfData,           // the document ended inside or before a value
  TrailingCharacters,  // anything but white space after the value
  TooDeep,             // a value that is read nests more than 127 levels
  InvalidType,         // a value of the wrong kind
  OutOfRange,          // a number outside the field's range
  UnknownField,        // a key that a record refuses
  DuplicateField,      // a recognised key given twice
  MissingField,        // a required key absent at the closing brace
  InvalidLength,       // an array form or fixed list of the wrong length
  UnknownVariant,      // text not among an enumeration's values
};

struct Fault {
  FaultKind kind;
  std::string subject;   // the key or value concerned; may be empty
  std::string expected;  // what was expected; may be empty
  std::size_t line = 1;
  std::size_t column = 1;

  // The reader's description, for logs and for the error's message.
  std::string describe() const;
};

template <class T>
using Read = os::Expected<T, Fault>;
using Status = os::Expected<void, Fault>;

// The fault as the error value that the parse operations return (its message is the description).
Error to_error(const Fault& fault);
// The kind of a reading error made by to_error.
std::optional<FaultKind> fault_kind_of(const Error& error);

enum class Token : std::uint8_t { Object, Array, String, Number, True, False, Null };

class Reader {
 public:
  explicit Reader(std::string_view document) : doc_(document), pos_(0), end_(document.size()) {}
  // A reader of one value held in document[begin, end), entered at `depth` levels; positions in
  // faults stay those of the whole document.
  Reader(std::string_view document, std::size_t begin, std::size_t end, std::size_t depth)
      : doc_(document), pos_(begin), end_(end), depth_(depth) {}

  // Refuses a leading byte-order mark.
  Status begin_document();
  // Only white space may follow the value.
  Status end_document();

  // The kind of the next value, after white space.
  Read<Token> peek();

  // Objects: begin_object consumes '{'; next_key gives the next key (escapes resolved), or false
  // once it has consumed the closing brace.
  Status begin_object();
  Read<bool> next_key(std::string& key);
  // Arrays: begin_array consumes '['; next_element is true when an element follows, false once
  // it has consumed the closing bracket.
  Status begin_array();
  Read<bool> next_element();

  Status read_string(std::string& out);
  // A string that holds no escape, as a view of the document's bytes.
  Status read_raw_string(std::string_view& out);
  Status read_bool(bool& out);
  Status read_null();
  // An integer without sign, fraction or exponent, at most `max`; `type` names it ("u8").
  Status read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type);
  // Any number within the range of a 64-bit float.
  Status read_f64(double& out);
  // Any well-formed value, at any depth.
  Status skip_value();
  // Any well-formed value within the depth limit, kept as its place in the document (a held
  // value, to be read later with a Reader over that place).
  struct Held {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;
  };
  Read<Held> hold_value();
  // Any value, kept whole; an object that repeats a key keeps the later value.
  Read<nlohmann::json> read_generic();

  // A fault at the place where reading stopped.
  Fault fault(FaultKind kind, std::string subject = {}, std::string expected = {}) const;
  // A wrong-kind fault describing the next value.
  Fault unexpected(std::string expected);

  std::string_view document() const { return doc_; }
  std::size_t position() const { return pos_; }

 private:
  void skip_space();
  Status expect_literal(std::string_view word);
  Status string_body(std::string* out, bool* escaped);
  Status string_run(std::string* out);
  Status string_escape(std::string* out);
  struct Number {
    std::size_t begin;
    std::size_t end;
    bool integer;
    bool negative;
  };
  Read<Number> scan_number();
  Read<nlohmann::json> generic_number();
  Status skip(bool counted);
  Read<bool> open_skipped(std::vector<char>& closers, bool counted);
  Read<bool> close_skipped(std::vector<char>& closers);
  Fault too_deep() const;
  Status enter();
  Read<bool> next_member(char close, const char* within, const char* expected);
  Status member_key(std::string* key);

  std::string_view doc_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t depth_ = 0;
  bool first_ = false;  // just after an opening bracket or brace
};

// ---------------------------------------------------------------------------------------------
// Records, described by a table of their fields.

enum class Presence : std::uint8_t {
  Required,   // absent: the document is refused
  Optional,   // absent in object form: none; the array form must still give it
  Defaulted,  // absent, in either form: the record's initial value stays
};
enum class UnknownKeys : std::uint8_t {
  Refuse,  // the fault names the key and lists the record's keys
  Ignore,  // the value is skipped, at any depth
  Hold,    // the key and its value are kept for a later reader (the client manifest)
};

using FieldReader = Status (*)(Reader&, void* record);

struct Field {
  std::string_view name;
  Presence presence;
  FieldReader read;
};

struct Form {
  std::string_view name;  // "Current": described as "struct Current"
  UnknownKeys unknown;
  bool array_form;
  std::span<const Field> fields;
};

// An unrecognised key and its value, kept by a record whose unknown keys are held.
struct HeldEntry {
  std::string key;
  Reader::Held value;
};

// The value readers by type. A record type gets one with `RecordValue` in its module.
template <class T>
struct Value;

// Reads one record in object or (where the form allows) array form into `record`, whose fields
// hold their defaults beforehand. `held` receives the unrecognised entries of a Hold form.
Status read_record(Reader& in, void* record, const Form& form, std::vector<HeldEntry>* held = nullptr);

template <class R>
Status read_record(Reader& in, R& record, const Form& form) {
  return read_record(in, static_cast<void*>(&record), form);
}

// Reads a record's fields from held entries (in document order): entries whose key names a field
// are taken out and read, the others stay; a field given twice is refused, the first required
// field absent in declaration order is reported missing, at the document offset `missing_at`.
Status read_held_record(std::string_view document, std::vector<HeldEntry>& held, void* record, const Form& form,
                        std::size_t missing_at);

// A fault at a byte offset of a document.
Fault fault_in(std::string_view document, std::size_t pos, FaultKind kind, std::string subject = {},
               std::string expected = {});

// The index of `key` among the form's fields, matched exactly.
std::optional<std::size_t> field_index(const Form& form, std::string_view key);

template <class R, const Form& F>
struct RecordValue {
  static Status read(Reader& in, R& out) { return read_record(in, static_cast<void*>(&out), F); }
};

template <class T>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <auto M>
Status read_member(Reader& in, void* record) {
  using Traits = member_traits<decltype(M)>;
  auto& r = *static_cast<typename Traits::record*>(record);
  return Value<typename Traits::type>::read(in, r.*M);
}

// A field read by the reader of its member's type; a std::optional member is Optional, any other
// Required unless said otherwise.
template <auto M>
constexpr Field field(std::string_view name) {
  using T = typename member_traits<decltype(M)>::type;
  return Field{name, is_optional_v<T> ? Presence::Optional : Presence::Required, &read_member<M>};
}
template <auto M>
constexpr Field defaulted(std::string_view name) {
  return Field{name, Presence::Defaulted, &read_member<M>};
}

// The fields of a file entry where a list names files by path, size and SHA-256 (the game's file
// list and the older installer's receipt).
template <class E>
inline constexpr Field kFileEntryFields[] = {field<&E::path>("path"), field<&E::size>("size"),
                                             field<&E::sha256>("sha256")};

// Reads one whole document into a record that starts as `initial`.
template <class R, class F>
Result<R> parse_document(std::string_view document, R initial, F&& read) {
  Reader in(document);
  Status s = in.begin_document();
  if (s) s = read(in, initial);
  if (s) s = in.end_document();
  if (!s) return std::unexpected(to_error(s.error()));
  return initial;
}

// Reads one whole document that is a record of form `F`.
template <class R, const Form& F>
Result<R> parse_record_document(std::string_view document) {
  return parse_document(document, R{}, &RecordValue<R, F>::read);
}

// ---------------------------------------------------------------------------------------------
// Value readers of the field kinds.

template <>
struct Value<std::string> {
  static Status read(Reader& in, std::string& out) { return in.read_string(out); }
};
// Text without escapes, a view of the document's bytes.
template <>
struct Value<std::string_view> {
  static Status read(Reader& in, std::string_view& out) { return in.read_raw_string(out); }
};
template <>
struct Value<bool> {
  static Status read(Reader& in, bool& out) { return in.read_bool(out); }
};
template <>
struct Value<double> {
  static Status read(Reader& in, double& out) { return in.read_f64(out); }
};
template <>
struct Value<nlohmann::json> {
  static Status read(Reader& in, nlohmann::json& out) {
    auto v = ZUMREK_TRY(in.read_generic());
    out = std::move(v);
    return {};
  }
};

template <class U, std::uint64_t Max>
Status read_uint(Reader& in, U& out, std::string_view type) {
  std::uint64_t v = 0;
  auto s = in.read_unsigned(v, Max, type);
  if (s) out = static_cast<U>(v);
  return s;
}
template <>
struct Value<std::uint8_t> {
  static Status read(Reader& in, std::uint8_t& out) { return read_uint<std::uint8_t, 0xFF>(in, out, "u8"); }
};
template <>
struct Value<std::uint32_t> {
  static Status read(Reader& in, std::uint32_t& out) { return read_uint<std::uint32_t, 0xFFFFFFFFu>(in, out, "u32"); }
};
template <>
struct Value<std::uint64_t> {
  static Status read(Reader& in, std::uint64_t& out) {
    return read_uint<std::uint64_t, ~std::uint64_t{0}>(in, out, "u64");
  }
};

template <class T>
struct Value<std::optional<T>> {
  static Status read(Reader& in, std::optional<T>& out) {
    auto t = ZUMREK_TRY(in.peek());
    if (t == Token::Null) {
      out.reset();
      return in.read_null();
    }
    T v{};
    auto s = Value<T>::read(in, v);
    if (s) out = std::move(v);
    return s;
  }
};

template <class T>
struct Value<std::vector<T>> {
  static Status read(Reader& in, std::vector<T>& out) {
    auto t = ZUMREK_TRY(in.peek());
    if (t != Token::Array) return std::unexpected(in.unexpected("a sequence"));
    ZUMREK_TRY(in.begin_array());
    out.clear();
    for (;;) {
      auto more = ZUMREK_TRY(in.next_element());
      if (!more) return {};
      T v{};
      ZUMREK_TRY(Value<T>::read(in, v));
      out.push_back(std::move(v));
    }
  }
};

// A fixed list: exactly N elements.
template <class T, std::size_t N>
struct Value<std::array<T, N>> {
  static Status read(Reader& in, std::array<T, N>& out) {
    const std::string expected = "an array of length " + std::to_string(N);
    auto t = ZUMREK_TRY(in.peek());
    if (t != Token::Array) return std::unexpected(in.unexpected(expected));
    ZUMREK_TRY(in.begin_array());
    for (std::size_t i = 0;; ++i) {
      auto more = ZUMREK_TRY(in.next_element());
      if (!more) {
        if (i == N) return {};
        return std::unexpected(in.fault(FaultKind::InvalidLength, std::to_string(i), expected));
      }
      if (i == N) return std::unexpected(in.fault(FaultKind::InvalidLength, std::to_string(N + 1), expected));
      ZUMREK_TRY(Value<T>::read(in, out[i]));
    }
  }
};

// ---------------------------------------------------------------------------------------------

// Any JSON value of the older launcher's and the older installer's files; an object that repeats
// a key keeps the later value.
Result<nlohmann::json> parse_json_value_legacy(std::string_view document);

}  // namespace zumrek::json

namespace zumrek {
using json::parse_json_value_legacy;
}
