/*
 * Reads the signed client manifest and decides whether its values may be used. Reading is driven
 * by field tables: the top level takes its own keys and holds the rest, and the identity is then
 * read from what was held. Verification runs from cheap to costly and from outside to inside: size
 * caps, signature over the stored bytes, JSON form, identity, then each file record and the paths
 * among themselves. The JSON readers report faults with their offset, while the verification turns
 * every failure into one of a few fixed messages.
 */
#include "client/client_manifest.h"

#include <algorithm>
#include <unordered_set>

#include "base/ascii.h"
#include "base/unicode.h"
#include "client/channel_reader.h"
#include "zumrek/core/base/hex.h"
#include "zumrek/core/base/signature.h"

namespace zumrek::client_manifest {
namespace {

// The order must match RecordField, because record_field_of casts an index in this table straight
// to that enum.
constexpr json::Field kRecordFields[] = {
    json::field<&Record::path>("path"),     json::field<&Record::size>("size"),
    json::field<&Record::sha256>("sha256"), json::field<&Record::cdnPath>("cdnPath"),
    json::field<&Record::delta>("delta"),
};
constexpr json::Form kRecordForm{"Record", json::UnknownKeys::Refuse, true, kRecordFields};

// The reader gets an untyped pointer, so this function may stand only in a form whose record is an
// Identity.
json::Status read_held_channel_field(json::Reader& in, void* record) {
  return read_held_client_channel(in, static_cast<Identity*>(record)->channel);
}

// The order must match IdentityField, for the cast in identity_field_of. The channel has a reader
// of its own because a held value may also take the empty-object form.
constexpr json::Field kIdentityFields[] = {
    json::field<&Identity::package>("package"),       {"channel", json::Presence::Required, &read_held_channel_field},
    json::field<&Identity::production>("production"), json::field<&Identity::encrypted>("encrypted"),
    json::field<&Identity::version>("version"),       json::field<&Identity::build>("build"),
    json::field<&Identity::builtAtUtc>("builtAtUtc"),
};
constexpr json::Form kIdentityForm{"Identity", json::UnknownKeys::Ignore, false, kIdentityFields};

json::Status read_files_field(json::Reader& in, void* record) {
  return read_record_list(in, static_cast<Manifest*>(record)->files);
}

// The top level: every key but these two is held for the identity.
constexpr json::Field kManifestFields[] = {
    json::field<&Manifest::component>("component"),
    {"files", json::Presence::Required, &read_files_field},
};
// Unknown keys are held, not refused, since the identity's keys stand beside "files" and are
// unknown to this table.
constexpr json::Form kManifestForm{"Manifest", json::UnknownKeys::Hold, false, kManifestFields};

}  // namespace
}  // namespace zumrek::client_manifest

// This specialization has to come before the first use of Value for a vector of records, in
// read_record_list below; that use needs to know how one element is read.
template <>
struct zumrek::json::Value<zumrek::client_manifest::Record>
    : zumrek::json::RecordValue<zumrek::client_manifest::Record, zumrek::client_manifest::kRecordForm> {};

namespace zumrek::client_manifest {

json::Status read_record(json::Reader& in, Record& out) { return json::read_record(in, out, kRecordForm); }

json::Status read_record_list(json::Reader& in, std::vector<Record>& out) {
  return json::Value<std::vector<Record>>::read(in, out);
}

json::Status read_held_client_channel(json::Reader& in, ClientChannel& out) {
  return read_client_channel_form(in, out, true);
}

json::Status read_manifest_identity(std::string_view document, std::vector<json::HeldEntry>& held, Identity& out,
                                    std::size_t missing_at) {
  return json::read_held_record(document, held, &out, kIdentityForm, missing_at);
}

json::Status read_manifest(json::Reader& in, Manifest& out) {
  std::vector<json::HeldEntry> held;
  ZUMREK_TRY(json::read_record(in, &out, kManifestForm, &held));
  // A missing identity field is reported where the top-level object closed.
  const std::size_t closed_at = in.position() - 1;
  // The identity comes second because its keys may stand before or after "files", so all of them
  // are known only once the object has closed. The reader is then just past the closing brace,
  // hence the offset one lower.
  return read_manifest_identity(in.document(), held, out.identity, closed_at);
  // What the identity did not take, the unrecognised keys, goes with `held`.
}

std::optional<IdentityField> identity_field_of(std::string_view key) {
  if (auto i = json::field_index(kIdentityForm, key)) return static_cast<IdentityField>(*i);
  return std::nullopt;
}

std::optional<RecordField> record_field_of(std::string_view key) {
  if (auto i = json::field_index(kRecordForm, key)) return static_cast<RecordField>(*i);
  return std::nullopt;
}

Result<Manifest> parse_client_manifest(std::string_view document) {
  return json::parse_document(document, Manifest{}, read_manifest);
}

// The check of a manifest: its caps, its signature, then its values.

namespace {

constexpr const char* kTooLarge = "Слишком большой документ обновления";
constexpr const char* kBadSignature = "Не удалось проверить подпись манифеста клиента";
constexpr const char* kBadDocument = "Некорректный формат документа клиента.";
constexpr const char* kUnknownClient = "Неизвестный формат или канал клиента ZUMREK";
constexpr const char* kNoFiles = "В манифесте клиента нет файлов";
constexpr const char* kBadPath = "Недопустимый или повторяющийся путь файла";
constexpr const char* kBadAddress = "Адрес файла не соответствует его SHA-256";
constexpr const char* kSizeOverflow = "Переполнение размера клиента";
constexpr const char* kBadSize = "Недопустимый размер клиента";
constexpr const char* kFileInFolderPlace = "Путь к папке занят файлом";

constexpr std::string_view kObjectsPrefix = "_objects/sha256/";
// The total must stay below this value: 2^53 - 1 bytes in all pass, 2^53 bytes do not.
constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 53;

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// The number of the `n` digits at `at`, or -1 when one of them is no digit.
int number_at(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    // The index is not checked here; is_valid_built_at settles the length of 19 characters before
    // it calls.
    if (!is_ascii_digit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Not empty without its surrounding Unicode white space, at most 256 bytes, no control character.
bool is_valid_label(std::string_view text) {
  // White space at the ends is ignored only for the emptiness test and not removed, so " 1.0 "
  // passes and keeps its spaces. The 256 counts bytes, not characters.
  return text.size() <= 256 && is_well_formed(text) && !has_control_character(text) && !trim_white_space(text).empty();
}

// Windows reserves these names with any extension, so only the part before the first dot counts:
// "nul.tar.gz" has the stem "nul" and is refused. "COM1.txt" is refused too, while "COM10" passes
// because its stem has five characters.
bool is_reserved_device(std::string_view segment) {
  const std::string_view stem = segment.substr(0, segment.find('.'));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (ascii_equal_ignoring_case(stem, device)) return true;
  return stem.size() == 4 &&
         (ascii_equal_ignoring_case(stem.substr(0, 3), "COM") || ascii_equal_ignoring_case(stem.substr(0, 3), "LPT")) &&
         is_ascii_digit(stem[3]);
}

// One name between slashes. The character set leaves out backslash and colon, so a segment can
// hold neither a further separator nor a drive. Windows drops a trailing dot or space, which would
// let two spellings reach one file; the same test refuses "." and "..".
bool is_valid_segment(std::string_view segment) {
  if (segment.empty() || segment.size() > 255) return false;
  for (char c : segment)
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != ' ' && c != '-' && c != '.' && c != '_') return false;
  if (segment.back() == ' ' || segment.back() == '.') return false;
  return !is_reserved_device(segment);
}

}  // namespace

// Takes the text apart from the end: for "2024-02-29T23:59:59.5Z" the Z goes first, then the
// fraction "5" is checked for one to nine digits, and the 19 characters before the dot are checked
// by position and value. Without a dot, everything before the Z is that main part.
bool is_valid_built_at(std::string_view t) {
  if (t.empty() || t.back() != 'Z') return false;
  t.remove_suffix(1);
  const std::size_t dot = t.find('.');
  const std::string_view main = t.substr(0, dot);
  if (dot != std::string_view::npos) {
    const std::string_view fraction = t.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 9 || !std::all_of(fraction.begin(), fraction.end(), is_ascii_digit))
      return false;
  }
  if (main.size() != 19 || main[4] != '-' || main[7] != '-' || main[10] != 'T' || main[13] != ':' || main[16] != ':')
    return false;
  const int year = number_at(main, 0, 4), month = number_at(main, 5, 2), day = number_at(main, 8, 2);
  const int hour = number_at(main, 11, 2), minute = number_at(main, 14, 2), second = number_at(main, 17, 2);
  // The lower bounds also catch the -1 of a field that is not all digits. Year 0000 passes, second
  // 60 does not.
  if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // The month is known to be 1 to 12 here, so the index fits the table. February gets 29 days in
  // 2024 and 2000, but 28 in 1900.
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

// Walks the path segment by segment. An empty path, a leading or trailing slash and a double slash
// each yield an empty segment, which is_valid_segment refuses.
bool is_valid_client_path(std::string_view path) {
  if (path.size() > 32767) return false;
  std::size_t start = 0;
  // Only the top segment is barred from starting with ".zumrek" in either case; "data/.zumrek"
  // passes.
  bool first = true;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!is_valid_segment(segment)) return false;
    // Records never name the program's own files at the top of the version folder.
    if (first && segment.size() > 6 && ascii_equal_ignoring_case(segment.substr(0, 7), ".zumrek")) return false;
    first = false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Result<Manifest> check_signed_client_manifest(std::string_view manifest, ClientChannel channel) {
  // The signature covers the mark, so it can be taken off only now, after the verification.
  if (manifest.starts_with(kByteOrderMark)) manifest.remove_prefix(kByteOrderMark.size());
  auto parsed = parse_client_manifest(manifest);
  if (!parsed) return fail(kBadDocument, ErrorKind::invalid_data);
  Manifest& m = *parsed;
  const Identity& id = m.identity;

  if (id.package != "Zumrek-Client" || id.channel != channel || id.production || id.encrypted || m.component)
    return fail(kUnknownClient, ErrorKind::invalid_data);
  if (!is_valid_built_at(id.builtAtUtc)) return fail(kUnknownClient, ErrorKind::invalid_data);
  if (!is_valid_label(id.version) || !is_valid_label(id.build)) return fail(kUnknownClient, ErrorKind::invalid_data);
  if (m.files.empty()) return fail(kNoFiles, ErrorKind::invalid_data);

  // Paths are kept in lower case because Windows file names ignore case: "Data/a.txt" and
  // "data/A.txt" count as a repeat. Lowering ASCII is enough, as is_valid_client_path lets no
  // other letters through.
  std::unordered_set<std::string> paths;
  paths.reserve(m.files.size());
  std::uint64_t total = 0;
  for (const Record& r : m.files) {
    if (!is_valid_client_path(r.path)) return fail(kBadPath, ErrorKind::invalid_data);
    if (!paths.insert(ascii_lowered(r.path)).second) return fail(kBadPath, ErrorKind::invalid_data);
    if (!parse_sha256_hex(r.sha256)) return fail(kBadAddress, ErrorKind::invalid_data);
    // The address must be the prefix followed by the very same hash text, so a difference in
    // letter case is refused as well. With 16 characters of prefix and 64 of hash it is 80 long.
    if (r.cdnPath.size() != kObjectsPrefix.size() + r.sha256.size() || !r.cdnPath.starts_with(kObjectsPrefix) ||
        std::string_view(r.cdnPath).substr(kObjectsPrefix.size()) != r.sha256)
      return fail(kBadAddress, ErrorKind::invalid_data);
    // Tested by subtraction, since the sum itself could wrap around and look small.
    if (total > UINT64_MAX - r.size) return fail(kSizeOverflow, ErrorKind::invalid_data);
    total += r.size;
  }
  // The limit holds for the complete total, so that an overflow anywhere is reported as one.
  if (total >= kSizeLimit) return fail(kBadSize, ErrorKind::invalid_data);

  // Runs after all paths are collected, so the order of the records does not matter. For
  // "bin/app/x.dll" it looks up "bin" and "bin/app"; a record with either path would need a file
  // where a folder must be.
  for (const std::string& p : paths) {
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      if (paths.contains(p.substr(0, slash))) return fail(kFileInFolderPlace, ErrorKind::invalid_data);
  }
  // `m` is a reference into `parsed`, so a plain return would copy the manifest.
  return std::move(m);
}

Result<Manifest> verify_client_manifest(std::string_view manifest, ClientChannel channel, std::string_view signature) {
  // The caps come first, so that an oversized input is turned away before the signature work. A
  // size equal to its cap passes.
  if (manifest.size() > kClientManifestCap || signature.size() > kClientSignatureCap)
    return fail(kTooLarge, ErrorKind::invalid_data);
  if (auto s = verify_signature(manifest, signature); !s) return fail(kBadSignature, std::move(s.error()));
  return check_signed_client_manifest(manifest, channel);
}

}  // namespace zumrek::client_manifest
