#include "base/json_reader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/ascii.h"

namespace zumrek::json {
namespace {

struct KindText {
  FaultKind kind;
  std::string_view text;  // the fixed start of the description
};
constexpr KindText kKindTexts[] = {
    {FaultKind::Syntax, "malformed JSON"},
    {FaultKind::EndOfData, "end of data"},
    {FaultKind::TrailingCharacters, "trailing characters"},
    {FaultKind::TooDeep, "nesting too deep"},
    {FaultKind::InvalidType, "invalid type"},
    {FaultKind::OutOfRange, "number out of range"},
    {FaultKind::UnknownField, "unknown field"},
    {FaultKind::DuplicateField, "duplicate field"},
    {FaultKind::MissingField, "missing field"},
    {FaultKind::InvalidLength, "invalid length"},
    {FaultKind::UnknownVariant, "unknown variant"},
};

std::string_view kind_text(FaultKind k) {
  for (const auto& t : kKindTexts)
    if (t.kind == k) return t.text;
  return "fault";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string ticked(std::string_view s) { return "`" + std::string(s) + "`"; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at s[0..n) (RFC 3629), or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && s[i] >= lo && s[i] <= hi;
  };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at s[at..]: their value, -1 when one is no hex digit, -2 when `s` ends
// first (the document's end decides before a bad digit does).
int hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -2;
  int v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int h = hex_value(s[at + i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The character that the escape `\e` stands for, or 0 for `u` (and anything that is no escape).
char simple_escape(char e) {
  switch (e) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// The value of a run of decimal digits, or none when it is above `max`. Checked before each
// step, so that no value wraps on the way.
std::optional<std::uint64_t> decimal_value(std::string_view digits, std::uint64_t max) {
  std::uint64_t v = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (d > max || v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// strtod reads the decimal point of the current C locale; a JSON number always has '.'.
double decimal_to_double(std::string_view text) {
  std::string buf(text);
  const std::lconv* lc = std::localeconv();
  const char point = (lc && lc->decimal_point && *lc->decimal_point) ? *lc->decimal_point : '.';
  if (point != '.')
    for (char& c : buf)
      if (c == '.') c = point;
  return std::strtod(buf.c_str(), nullptr);
}

}  // namespace

std::string Fault::describe() const {
  std::string out(kind_text(kind));
  switch (kind) {
    case FaultKind::Syntax:
    case FaultKind::EndOfData:
    case FaultKind::TooDeep:
      if (!subject.empty()) out += ": " + subject;
      break;
    case FaultKind::TrailingCharacters: break;
    case FaultKind::UnknownField:
    case FaultKind::DuplicateField:
    case FaultKind::MissingField:
    case FaultKind::UnknownVariant: out += " " + ticked(subject); break;
    case FaultKind::InvalidLength: out += " " + subject; break;
    case FaultKind::InvalidType:
    case FaultKind::OutOfRange: out += ": " + subject; break;
  }
  if (!expected.empty()) out += ", expected " + expected;
  out += " at line " + std::to_string(line) + " column " + std::to_string(column);
  return out;
}

// The fault kind rides along as the error's reason, one above its value so that 0 stays "none".
Error to_error(const Fault& fault) {
  return Error(fault.describe(), ErrorKind::invalid_data, static_cast<std::uint16_t>(fault.kind) + 1);
}

std::optional<FaultKind> fault_kind_of(const Error& error) {
  if (!error.is(ErrorKind::invalid_data) || error.reason() == 0) return std::nullopt;
  return static_cast<FaultKind>(error.reason() - 1);
}

Fault fault_in(std::string_view doc, std::size_t pos, FaultKind kind, std::string subject, std::string expected) {
  std::size_t line = 1, line_start = 0;
  pos = std::min(pos, doc.size());
  for (std::size_t i = 0; i < pos; ++i)
    if (doc[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return Fault{kind, std::move(subject), std::move(expected), line, pos - line_start + 1};
}

Fault Reader::fault(FaultKind kind, std::string subject, std::string expected) const {
  return fault_in(doc_, pos_, kind, std::move(subject), std::move(expected));
}

void Reader::skip_space() {
  while (pos_ < end_ && is_space(doc_[pos_])) ++pos_;
}

Status Reader::begin_document() {
  if (doc_.substr(pos_).starts_with(kByteOrderMark))
    return std::unexpected(fault(FaultKind::Syntax, "byte-order mark before the value", "a JSON value"));
  return {};
}

Status Reader::end_document() {
  skip_space();
  if (pos_ != end_) return std::unexpected(fault(FaultKind::TrailingCharacters));
  return {};
}

Read<Token> Reader::peek() {
  skip_space();
  if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a value"));
  const char c = doc_[pos_];
  auto starts = [&](std::string_view w) { return doc_.substr(pos_, std::min(w.size(), end_ - pos_)) == w; };
  switch (c) {
    case '{': return Token::Object;
    case '[': return Token::Array;
    case '"': return Token::String;
    case 't':
      if (starts("true")) return Token::True;
      break;
    case 'f':
      if (starts("false")) return Token::False;
      break;
    case 'n':
      if (starts("null")) return Token::Null;
      break;
    default:
      if (c == '-' || is_ascii_digit(c)) return Token::Number;
  }
  return std::unexpected(fault(FaultKind::Syntax, "expected value"));
}

Status Reader::expect_literal(std::string_view word) {
  if (doc_.substr(pos_, std::min(word.size(), end_ - pos_)) != word)
    return std::unexpected(fault(FaultKind::Syntax, "expected value"));
  pos_ += word.size();
  return {};
}

Fault Reader::too_deep() const {
  return fault(FaultKind::TooDeep, "more than " + std::to_string(kMaxDepth) + " levels");
}

Status Reader::enter() {
  if (depth_ + 1 > kMaxDepth) return std::unexpected(too_deep());
  ++depth_;
  ++pos_;
  first_ = true;
  return {};
}

Status Reader::begin_object() {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::Object) return std::unexpected(unexpected("a map"));
  return enter();
}

Status Reader::begin_array() {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::Array) return std::unexpected(unexpected("a sequence"));
  return enter();
}

// Past the `,` before the next member; false, past `close`, when the container ends there.
Read<bool> Reader::next_member(char close, const char* within, const char* expected) {
  skip_space();
  if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, within));
  if (doc_[pos_] == close) {
    ++pos_;
    --depth_;
    first_ = false;
    return false;
  }
  if (!first_) {
    if (doc_[pos_] != ',') return std::unexpected(fault(FaultKind::Syntax, expected));
    ++pos_;
  }
  first_ = false;
  return true;
}

// Where a member of an object begins: its key (into `key` when given, escapes resolved) and the
// colon after it. Reading a record and skipping a value take the same step.
Status Reader::member_key(std::string* key) {
  skip_space();
  if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing an object"));
  if (doc_[pos_] != '"') return std::unexpected(fault(FaultKind::Syntax, "key must be a string"));
  ZUMREK_TRY(string_body(key, nullptr));
  skip_space();
  if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing an object"));
  if (doc_[pos_] != ':') return std::unexpected(fault(FaultKind::Syntax, "expected `:`"));
  ++pos_;
  return {};
}

Read<bool> Reader::next_key(std::string& key) {
  if (!ZUMREK_TRY(next_member('}', "while parsing an object", "expected `,` or `}`"))) return false;
  key.clear();
  ZUMREK_TRY(member_key(&key));
  return true;
}

Read<bool> Reader::next_element() { return next_member(']', "while parsing a list", "expected `,` or `]`"); }

// At the opening quote; consumes the string. Decodes into `out` when given; tells in `escaped`
// whether the string held any escape.
Status Reader::string_body(std::string* out, bool* escaped) {
  ++pos_;
  if (escaped) *escaped = false;
  for (;;) {
    ZUMREK_TRY(string_run(out));
    if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a string"));
    const char c = doc_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    // A run ends only at the closing quote, an escape or a control character.
    if (c != '\\') return std::unexpected(fault(FaultKind::Syntax, "control character in string"));
    if (escaped) *escaped = true;
    ZUMREK_TRY(string_escape(out));
  }
}

// Past the characters of a string up to its next quote, backslash or control character, each
// checked to be well-formed UTF-8; appended to `out` when given, up to a bad one too.
Status Reader::string_run(std::string* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(doc_.data());
  const std::size_t begin = pos_;
  while (pos_ < end_ && bytes[pos_] >= 0x20 && bytes[pos_] != '"' && bytes[pos_] != '\\') {
    const std::size_t n = bytes[pos_] < 0x80 ? 1 : utf8_sequence(bytes + pos_, end_ - pos_);
    if (n == 0) break;
    pos_ += n;
  }
  if (out) out->append(doc_.substr(begin, pos_ - begin));
  // Every other byte that stops the run is ASCII.
  if (pos_ < end_ && bytes[pos_] >= 0x80) return std::unexpected(fault(FaultKind::Syntax, "invalid UTF-8 in string"));
  return {};
}

// At a backslash: consumes the escape, a surrogate pair as one, and appends the character it
// stands for to `out` when given. Every fault is placed at the backslash.
Status Reader::string_escape(std::string* out) {
  if (pos_ + 1 >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a string"));
  if (const char simple = simple_escape(doc_[pos_ + 1])) {
    if (out) *out += simple;
    pos_ += 2;
    return {};
  }
  if (doc_[pos_ + 1] != 'u') return std::unexpected(fault(FaultKind::Syntax, "invalid escape"));
  const std::string_view doc = doc_.substr(0, end_);
  const int u = hex4(doc, pos_ + 2);
  if (u == -2) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a string"));
  if (u < 0) return std::unexpected(fault(FaultKind::Syntax, "invalid escape"));
  auto cp = static_cast<std::uint32_t>(u);
  std::size_t length = 6;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(fault(FaultKind::Syntax, "lone surrogate in escape"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A high surrogate stands for a character only with an escaped low one right after it.
    const std::size_t next = pos_ + 6;
    if (next + 1 >= end_ || doc_[next] != '\\' || doc_[next + 1] != 'u')
      return std::unexpected(fault(FaultKind::Syntax, "lone surrogate in escape"));
    const int lo = hex4(doc, next + 2);
    if (lo == -2) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a string"));
    if (lo < 0xDC00 || lo > 0xDFFF) return std::unexpected(fault(FaultKind::Syntax, "lone surrogate in escape"));
    cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
    length = 12;
  }
  if (out) append_utf8(*out, cp);
  pos_ += length;
  return {};
}

Read<Reader::Number> Reader::scan_number() {
  Number n{pos_, pos_, true, false};
  std::size_t p = pos_;
  auto at = [&](std::size_t i) { return i < end_ ? doc_[i] : '\0'; };
  auto bad = [&](std::size_t i) {
    pos_ = i;
    return std::unexpected(i >= end_ ? fault(FaultKind::EndOfData, "while parsing a number")
                                     : fault(FaultKind::Syntax, "invalid number"));
  };
  if (at(p) == '-') {
    n.negative = true;
    ++p;
  }
  if (at(p) == '0') {
    ++p;
  } else if (is_ascii_digit(at(p))) {
    while (is_ascii_digit(at(p))) ++p;
  } else {
    return bad(p);
  }
  if (at(p) == '.') {
    n.integer = false;
    ++p;
    if (!is_ascii_digit(at(p))) return bad(p);
    while (is_ascii_digit(at(p))) ++p;
  }
  if (at(p) == 'e' || at(p) == 'E') {
    n.integer = false;
    ++p;
    if (at(p) == '+' || at(p) == '-') ++p;
    if (!is_ascii_digit(at(p))) return bad(p);
    while (is_ascii_digit(at(p))) ++p;
  }
  n.end = p;
  return n;
}

Fault Reader::unexpected(std::string expected) {
  std::string what;
  auto t = peek();
  if (!t) return std::move(t.error());
  switch (*t) {
    case Token::Object: what = "map"; break;
    case Token::Array: what = "sequence"; break;
    case Token::True: what = "boolean `true`"; break;
    case Token::False: what = "boolean `false`"; break;
    case Token::Null: what = "null"; break;
    case Token::String: {
      // About 40 bytes of the string, not yet checked: cut only where a character ends and
      // before any byte that is not UTF-8, so that the description stays valid text.
      const auto* bytes = reinterpret_cast<const unsigned char*>(doc_.data());
      std::size_t e = pos_ + 1;
      while (e < end_ && doc_[e] != '"' && e - pos_ <= 40) {
        const std::size_t at = doc_[e] == '\\' ? e + 1 : e;  // an escape goes with what follows it
        const std::size_t n = at >= end_ ? 0 : bytes[at] < 0x80 ? 1 : utf8_sequence(bytes + at, end_ - at);
        if (n == 0) break;
        e = at + n;
      }
      const bool closed = e < end_ && doc_[e] == '"';
      what = "string " + std::string(doc_.substr(pos_, e + (closed ? 1 : 0) - pos_));
      break;
    }
    case Token::Number: {
      const std::size_t save = pos_;
      auto n = scan_number();
      pos_ = save;
      if (!n) return std::move(n.error());
      what =
          std::string(n->integer ? "integer " : "floating point ") + ticked(doc_.substr(n->begin, n->end - n->begin));
      break;
    }
  }
  return fault(FaultKind::InvalidType, std::move(what), std::move(expected));
}

Status Reader::read_string(std::string& out) {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::String) return std::unexpected(unexpected("a string"));
  out.clear();
  return string_body(&out, nullptr);
}

Status Reader::read_raw_string(std::string_view& out) {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::String) return std::unexpected(unexpected("a string without escapes"));
  const std::size_t begin = pos_;
  bool escaped = false;
  ZUMREK_TRY(string_body(nullptr, &escaped));
  if (escaped) {
    pos_ = begin;
    return std::unexpected(fault(FaultKind::InvalidType, "string with an escape", "a string without escapes"));
  }
  out = doc_.substr(begin + 1, pos_ - begin - 2);
  return {};
}

Status Reader::read_bool(bool& out) {
  auto t = ZUMREK_TRY(peek());
  if (t == Token::True) {
    out = true;
    return expect_literal("true");
  }
  if (t == Token::False) {
    out = false;
    return expect_literal("false");
  }
  return std::unexpected(unexpected("a boolean"));
}

Status Reader::read_null() {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::Null) return std::unexpected(unexpected("null"));
  return expect_literal("null");
}

Status Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view type) {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::Number) return std::unexpected(unexpected(std::string(type)));
  auto n = ZUMREK_TRY(scan_number());
  const std::string_view text = doc_.substr(n.begin, n.end - n.begin);
  if (!n.integer)
    return std::unexpected(fault(FaultKind::InvalidType, "floating point " + ticked(text), std::string(type)));
  // Every fault stays at the number's start: scan_number moves only on a malformed one.
  const std::optional<std::uint64_t> v = n.negative ? std::nullopt : decimal_value(text, max);
  if (!v) return std::unexpected(fault(FaultKind::OutOfRange, std::string(text), std::string(type)));
  pos_ = n.end;
  out = *v;
  return {};
}

Status Reader::read_f64(double& out) {
  auto t = ZUMREK_TRY(peek());
  if (t != Token::Number) return std::unexpected(unexpected("f64"));
  auto n = ZUMREK_TRY(scan_number());
  const double v = decimal_to_double(doc_.substr(n.begin, n.end - n.begin));
  if (!std::isfinite(v))
    return std::unexpected(fault(FaultKind::OutOfRange, std::string(doc_.substr(n.begin, n.end - n.begin)), "f64"));
  pos_ = n.end;
  out = v;
  return {};
}

// Iterative, so that a skipped value of any depth costs no stack. `counted` applies the depth
// limit from the current depth (a value that is held for reading).
Status Reader::skip(bool counted) {
  std::vector<char> closers;  // the closing bracket of each container entered, innermost last
  for (;;) {
    const Token t = ZUMREK_TRY(peek());
    switch (t) {
      case Token::Object:
      case Token::Array:
        if (ZUMREK_TRY(open_skipped(closers, counted))) continue;  // on to its first value
        break;
      case Token::String: ZUMREK_TRY(string_body(nullptr, nullptr)); break;
      case Token::Number: pos_ = ZUMREK_TRY(scan_number()).end; break;
      case Token::True: pos_ += 4; break;
      case Token::False: pos_ += 5; break;
      case Token::Null: pos_ += 4; break;
    }
    if (!ZUMREK_TRY(close_skipped(closers))) {
      first_ = false;
      return {};
    }
  }
}

// At the opening bracket of a skipped container: true, past it (and an object's first key), when
// a value follows; false, past the closing bracket too, when the container is empty.
Read<bool> Reader::open_skipped(std::vector<char>& closers, bool counted) {
  if (counted && depth_ + closers.size() + 1 > kMaxDepth) return std::unexpected(too_deep());
  const bool object = doc_[pos_] == '{';
  const char close = object ? '}' : ']';
  ++pos_;
  skip_space();
  if (pos_ < end_ && doc_[pos_] == close) {
    ++pos_;
    return false;
  }
  closers.push_back(close);
  if (object) ZUMREK_TRY(member_key(nullptr));
  return true;
}

// After a skipped value: closes the containers that end there. True, past the `,` (and the key
// in an object), when another value follows; false once the outermost value has ended.
Read<bool> Reader::close_skipped(std::vector<char>& closers) {
  while (!closers.empty()) {
    skip_space();
    if (pos_ >= end_) return std::unexpected(fault(FaultKind::EndOfData, "while parsing a value"));
    const char close = closers.back();
    if (doc_[pos_] == close) {
      ++pos_;
      closers.pop_back();
      continue;
    }
    if (doc_[pos_] != ',')
      return std::unexpected(fault(FaultKind::Syntax, close == '}' ? "expected `,` or `}`" : "expected `,` or `]`"));
    ++pos_;
    if (close == '}') ZUMREK_TRY(member_key(nullptr));
    return true;
  }
  return false;
}

Status Reader::skip_value() { return skip(false); }

Read<Reader::Held> Reader::hold_value() {
  skip_space();
  const std::size_t begin = pos_;
  ZUMREK_TRY(skip(true));
  return Held{begin, pos_, depth_};
}

Read<nlohmann::json> Reader::read_generic() {
  auto t = ZUMREK_TRY(peek());
  switch (t) {
    case Token::Null: ZUMREK_TRY(expect_literal("null")); return nlohmann::json(nullptr);
    case Token::True:
    case Token::False: {
      bool b = false;
      ZUMREK_TRY(read_bool(b));
      return nlohmann::json(b);
    }
    case Token::String: {
      std::string s;
      ZUMREK_TRY(string_body(&s, nullptr));
      return nlohmann::json(std::move(s));
    }
    case Token::Number: return generic_number();
    case Token::Array: {
      ZUMREK_TRY(enter());
      nlohmann::json arr = nlohmann::json::array();
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return arr;
        auto v = read_generic();
        if (!v) return v;
        arr.push_back(std::move(*v));
      }
    }
    case Token::Object: {
      ZUMREK_TRY(enter());
      nlohmann::json obj = nlohmann::json::object();
      std::string key;
      for (;;) {
        auto more = ZUMREK_TRY(next_key(key));
        if (!more) return obj;
        auto v = read_generic();
        if (!v) return v;
        obj[key] = std::move(*v);  // a repeated key: the later value wins
      }
    }
  }
  return std::unexpected(fault(FaultKind::Syntax, "expected value"));
}

// Integers that fit stay integers (negative ones down to INT64_MIN); the others become floating
// point, refused beyond its range.
Read<nlohmann::json> Reader::generic_number() {
  const Number n = ZUMREK_TRY(scan_number());
  const std::string_view text = doc_.substr(n.begin, n.end - n.begin);
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (n.integer && !n.negative) {
    if (const auto v = decimal_value(text, ~std::uint64_t{0})) {
      pos_ = n.end;
      return nlohmann::json(*v);
    }
  } else if (n.integer) {
    if (const auto v = decimal_value(text.substr(1), kMinMagnitude)) {
      pos_ = n.end;
      return nlohmann::json(*v == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(*v));
    }
  }
  const double d = decimal_to_double(text);
  if (!std::isfinite(d)) return std::unexpected(fault(FaultKind::OutOfRange, std::string(text), "f64"));
  pos_ = n.end;
  return nlohmann::json(d);
}

// ---------------------------------------------------------------------------------------------

std::optional<std::size_t> field_index(const Form& form, std::string_view key) {
  for (std::size_t i = 0; i < form.fields.size(); ++i)
    if (form.fields[i].name == key) return i;
  return std::nullopt;
}

namespace {

std::string struct_name(const Form& form) { return "struct " + std::string(form.name); }

std::string struct_with(const Form& form) {
  const std::size_t n = form.fields.size();
  return struct_name(form) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string field_list(const Form& form) {
  std::string out;
  for (std::size_t i = 0; i < form.fields.size(); ++i) {
    if (i) out += i + 1 == form.fields.size() ? " or " : ", ";
    out += ticked(form.fields[i].name);
  }
  if (form.fields.size() > 2) out = "one of " + out;
  return out;
}

// The first required field not seen, in declaration order.
const Field* first_missing(const Form& form, const std::vector<bool>& seen) {
  for (std::size_t i = 0; i < form.fields.size(); ++i)
    if (!seen[i] && form.fields[i].presence == Presence::Required) return &form.fields[i];
  return nullptr;
}

Status read_object(Reader& in, void* record, const Form& form, std::vector<HeldEntry>* held) {
  ZUMREK_TRY(in.begin_object());
  std::vector<bool> seen(form.fields.size(), false);
  std::string key;
  for (;;) {
    const std::size_t key_at = in.position();
    auto more = ZUMREK_TRY(in.next_key(key));
    if (!more) break;
    const auto i = field_index(form, key);
    if (!i) {
      switch (form.unknown) {
        case UnknownKeys::Refuse:
          return std::unexpected(fault_in(in.document(), key_at, FaultKind::UnknownField, key, field_list(form)));
        case UnknownKeys::Ignore: ZUMREK_TRY(in.skip_value()); continue;
        case UnknownKeys::Hold: {
          auto h = ZUMREK_TRY(in.hold_value());
          if (held) held->push_back(HeldEntry{key, h});
          continue;
        }
      }
    }
    if (seen[*i]) return std::unexpected(fault_in(in.document(), key_at, FaultKind::DuplicateField, key));
    seen[*i] = true;
    ZUMREK_TRY(form.fields[*i].read(in, record));
  }
  if (const Field* f = first_missing(form, seen))
    return std::unexpected(fault_in(in.document(), in.position(), FaultKind::MissingField, std::string(f->name)));
  return {};
}

Status read_array(Reader& in, void* record, const Form& form) {
  ZUMREK_TRY(in.begin_array());
  const std::size_t n = form.fields.size();
  for (std::size_t i = 0; i <= n; ++i) {
    auto more = ZUMREK_TRY(in.next_element());
    if (!more) {
      // Missing values at the end take their defaults, where every one of them has one.
      for (std::size_t j = i; j < n; ++j)
        if (form.fields[j].presence != Presence::Defaulted)
          return std::unexpected(in.fault(FaultKind::InvalidLength, std::to_string(i), struct_with(form)));
      return {};
    }
    if (i == n) return std::unexpected(in.fault(FaultKind::InvalidLength, std::to_string(n + 1), struct_with(form)));
    ZUMREK_TRY(form.fields[i].read(in, record));
  }
  return {};
}

}  // namespace

Status read_record(Reader& in, void* record, const Form& form, std::vector<HeldEntry>* held) {
  auto t = ZUMREK_TRY(in.peek());
  if (t == Token::Object) return read_object(in, record, form, held);
  if (t == Token::Array && form.array_form) return read_array(in, record, form);
  return std::unexpected(in.unexpected(struct_name(form)));
}

Status read_held_record(std::string_view document, std::vector<HeldEntry>& held, void* record, const Form& form,
                        std::size_t missing_at) {
  std::vector<bool> seen(form.fields.size(), false);
  std::vector<HeldEntry> rest;
  for (auto& entry : held) {
    const auto i = field_index(form, entry.key);
    if (!i) {
      rest.push_back(std::move(entry));
      continue;
    }
    if (seen[*i]) return std::unexpected(fault_in(document, entry.value.begin, FaultKind::DuplicateField, entry.key));
    seen[*i] = true;
    Reader in(document, entry.value.begin, entry.value.end, entry.value.depth);
    ZUMREK_TRY(form.fields[*i].read(in, record));
  }
  held = std::move(rest);
  if (const Field* f = first_missing(form, seen))
    return std::unexpected(fault_in(document, missing_at, FaultKind::MissingField, std::string(f->name)));
  return {};
}

Result<nlohmann::json> parse_json_value_legacy(std::string_view document) {
  return parse_document(document, nlohmann::json(), &Value<nlohmann::json>::read);
}

}  // namespace zumrek::json
