#include "zumrek/os/registry.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "fault_seam.h"
#include "zumrek/os/state.h"
#include "zumrek/os/utf16.h"

namespace zumrek::os {

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  id_ = std::exchange(other.id_, 0);
  access_ = std::exchange(other.access_, 0);
  return *this;
}

// What the calls below need of the key classes' insides.
struct RegAccess {
  static RegKey make(std::int64_t id, std::uint32_t access) { return RegKey(id, access); }
  static std::int64_t id(const RegKey& key) { return key.id_; }
  static std::uint32_t access(const RegKey& key) { return key.access_; }
  static const RegKey* key(const KeyRef& ref) { return ref.key_; }
  static PredefinedKey root(const KeyRef& ref) { return ref.root_; }
};

namespace {

// The three trees; their ids are fixed when the database is made.
constexpr std::int64_t kCurrentUser = 1;
constexpr std::int64_t kMachine64 = 2;
constexpr std::int64_t kMachine32 = 3;

constexpr int kBusyTimeoutMs = 30000;
constexpr std::size_t kMaxKeyNameUnits = 255;
constexpr std::size_t kMaxValueNameUnits = 16383;
constexpr std::size_t kFirstStringBuffer = 2048;

// Standard and generic rights, and what the generic ones mean for a key.
constexpr std::uint32_t kStandardRights = 0x001F0000;  // DELETE .. SYNCHRONIZE
constexpr std::uint32_t kMaximumAllowed = 0x02000000;
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kSpecificRights = 0x3F;
constexpr std::uint32_t kViews = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

constexpr const char* kSchema = R"sql(
CREATE TABLE reg_keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE reg_values(
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  folded TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, folded)) WITHOUT ROWID;
INSERT INTO reg_keys(id, parent, name, folded) VALUES
  (1, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),
  (2, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'),
  (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine (32-bit view)');
PRAGMA user_version = 1;
)sql";

template <class T>
std::unexpected<SysError> failure(std::uint32_t code, T&& text) {
  return std::unexpected(sys_error(code, std::string(std::forward<T>(text))));
}

SysError db_error(sqlite3* db, int rc, std::string_view what) {
  std::uint32_t code = ERROR_REGISTRY_IO_FAILED;
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: code = ERROR_BUSY; break;
    case SQLITE_FULL: code = ERROR_DISK_FULL; break;
    case SQLITE_NOMEM: code = ERROR_NOT_ENOUGH_MEMORY; break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: code = ERROR_BADDB; break;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: code = ERROR_ACCESS_DENIED; break;
    default: break;
  }
  std::string text = "registry: ";
  text += what;
  text += ": ";
  text += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return sys_error(code, std::move(text));
}

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& bind(int i, std::string_view v) {
    // An empty view may have no storage, which would bind NULL.
    sqlite3_bind_text64(stmt_, i, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Statement& bind_blob(int i, std::span<const std::uint8_t> v) {
    // A zero-length blob needs a non-null pointer to stay a blob rather than NULL.
    static constexpr std::uint8_t empty = 0;
    sqlite3_bind_blob64(stmt_, i, v.empty() ? &empty : v.data(), v.size(), SQLITE_TRANSIENT);
    return *this;
  }

  // true: a row is there; false: done.
  SysResult<bool> step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_error(db_, rc, sqlite3_sql(stmt_)));
  }
  SysResult<void> run() {
    ZUMREK_TRY(step());
    return {};
  }

  std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::span<const std::uint8_t> blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    const int n = sqlite3_column_bytes(stmt_, col);
    if (!p || n <= 0) return {};
    return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  static SysResult<Database> open() {
    const std::string path = ZUMREK_TRY(state_folder()) + "/registry.sqlite3";
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
        nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) return std::unexpected(db_error(raw, rc, "open " + path));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    ZUMREK_TRY(db.ensure_schema());
    return db;
  }

  Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database& operator=(Database&&) = delete;
  ~Database() { sqlite3_close_v2(db_); }

  SysResult<Statement> prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(db_error(db_, rc, sql));
    return Statement(db_, stmt);
  }

  SysResult<void> exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(db_error(db_, rc, sql));
    return {};
  }

  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}

  SysResult<std::int64_t> user_version() {
    auto st = ZUMREK_TRY(prepare("PRAGMA user_version"));
    return ZUMREK_TRY(st.step()) ? st.int64(0) : 0;
  }

  SysResult<void> ensure_schema() {
    if (ZUMREK_TRY(user_version()) == 1) return {};
    // Two processes may make the database at once: the second finds it made.
    ZUMREK_TRY(exec("BEGIN IMMEDIATE"));
    SysResult<std::int64_t> v = user_version();
    if (v && *v == 0) {
      if (auto made = exec(kSchema); !made) v = std::unexpected(made.error());
    } else if (v && *v != 1) {
      v = failure(ERROR_BADDB, "registry: unknown database version " + std::to_string(*v));
    }
    if (!v) {
      (void)exec("ROLLBACK");
      return std::unexpected(v.error());
    }
    return exec("COMMIT");
  }

  sqlite3* db_;
};

// One connection and its one transaction; rolled back unless committed.
class Transaction {
 public:
  enum Kind { Read, Write };
  static SysResult<Transaction> begin(Kind kind) {
    auto db = ZUMREK_TRY(Database::open());
    ZUMREK_TRY(db.exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN"));
    return Transaction(std::move(db));
  }
  Transaction(Transaction&& o) noexcept : db_(std::move(o.db_)), open_(std::exchange(o.open_, false)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() {
    if (open_) (void)db_.exec("ROLLBACK");
  }
  Database& db() { return db_; }
  SysResult<void> commit() {
    open_ = false;
    return db_.exec("COMMIT");
  }

 private:
  explicit Transaction(Database db) : db_(std::move(db)) {}
  Database db_;
  bool open_ = true;
};

// A name with its folded form, the one that is compared.
struct Name {
  std::string spelling;
  std::string folded;
};

SysResult<Name> make_name(std::string_view text, std::size_t max_units, bool key) {
  if (text.find('\0') != std::string_view::npos) return failure(ERROR_INVALID_PARAMETER, "registry: NUL in a name");
  auto units = utf8_to_utf16(text);
  if (!units) return failure(ERROR_INVALID_PARAMETER, "registry: a name is not UTF-8");
  if (units->size() > max_units) return failure(ERROR_INVALID_PARAMETER, "registry: name too long");
  if (key && units->empty()) return failure(ERROR_INVALID_PARAMETER, "registry: empty key name");
  std::u16string folded(units->size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), units->data(),
                                  static_cast<int32_t>(units->size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return failure(ERROR_INVALID_PARAMETER, "registry: name cannot be folded");
  folded.resize(static_cast<std::size_t>(n));
  return Name{std::string(text), ZUMREK_TRY(utf16_to_utf8(folded))};
}

SysResult<std::vector<Name>> split_path(std::string_view path) {
  std::vector<Name> names;
  if (path.empty()) return names;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    names.push_back(ZUMREK_TRY(make_name(part, kMaxKeyNameUnits, true)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return names;
}

// The rights a handle opened with `access` holds, or an error for a mask that means nothing.
SysResult<std::uint32_t> granted(std::uint32_t access) {
  if ((access & kViews) == kViews) return failure(ERROR_INVALID_PARAMETER, "registry: both views asked for");
  constexpr std::uint32_t known = kSpecificRights | kViews | kStandardRights | kMaximumAllowed | kGenericAll |
                                  kGenericExecute | kGenericWrite | kGenericRead;
  if (access & ~known) return failure(ERROR_INVALID_PARAMETER, "registry: unknown access bits");
  std::uint32_t rights = access & (kSpecificRights | kStandardRights);
  if (access & (kGenericRead | kGenericExecute)) rights |= KEY_READ;
  if (access & kGenericWrite) rights |= KEY_WRITE;
  if (access & (kGenericAll | kMaximumAllowed)) rights |= KEY_ALL_ACCESS;
  return rights;
}

// The key a call starts from, checked to exist.
struct Start {
  std::int64_t id;
  std::uint32_t rights;
};

SysResult<bool> key_exists(Database& db, std::int64_t id) {
  auto st = ZUMREK_TRY(db.prepare("SELECT 1 FROM reg_keys WHERE id = ?1"));
  return st.bind(1, id).step();
}

SysResult<void> check_alive(Database& db, std::int64_t id) {
  if (!ZUMREK_TRY(key_exists(db, id))) return failure(ERROR_KEY_DELETED, "registry: the key was deleted");
  return {};
}

SysResult<Start> start_of(Database& db, const KeyRef& ref, std::uint32_t view) {
  if (const RegKey* key = RegAccess::key(ref)) {
    if (!key->is_open()) return failure(ERROR_INVALID_HANDLE, "registry: key not open");
    ZUMREK_TRY(check_alive(db, RegAccess::id(*key)));
    // An open key keeps the view it was reached through.
    return Start{RegAccess::id(*key), RegAccess::access(*key)};
  }
  switch (RegAccess::root(ref)) {
    case PredefinedKey::CurrentUser: return Start{kCurrentUser, KEY_ALL_ACCESS};
    case PredefinedKey::LocalMachine: return Start{(view & KEY_WOW64_32KEY) ? kMachine32 : kMachine64, KEY_ALL_ACCESS};
  }
  return failure(ERROR_INVALID_HANDLE, "registry: unknown predefined key");
}

// A transaction on an open key's database, the key checked to be still there.
SysResult<Transaction> begin_on(const RegKey& key, Transaction::Kind kind) {
  auto tx = ZUMREK_TRY(Transaction::begin(kind));
  ZUMREK_TRY(check_alive(tx.db(), RegAccess::id(key)));
  return tx;
}

// A transaction and the key a call on `parent` starts from.
struct Started {
  Transaction tx;
  Start start;
};

SysResult<Started> begin_at(const KeyRef& parent, std::uint32_t view, Transaction::Kind kind) {
  auto tx = ZUMREK_TRY(Transaction::begin(kind));
  const Start start = ZUMREK_TRY(start_of(tx.db(), parent, view));
  return Started{std::move(tx), start};
}

SysResult<std::optional<std::int64_t>> child(Database& db, std::int64_t parent, const Name& name) {
  auto st = ZUMREK_TRY(db.prepare("SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2"));
  if (!ZUMREK_TRY(st.bind(1, parent).bind(2, name.folded).step())) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(st.int64(0));
}

SysResult<std::int64_t> walk(Database& db, std::int64_t from, const std::vector<Name>& names) {
  std::int64_t id = from;
  for (const Name& name : names) {
    const std::optional<std::int64_t> next = ZUMREK_TRY(child(db, id, name));
    if (!next) return failure(ERROR_FILE_NOT_FOUND, "registry: no key " + name.spelling);
    id = *next;
  }
  return id;
}

SysResult<void> need(const RegKey& key, std::uint32_t right) {
  if (!key.is_open()) return failure(ERROR_INVALID_HANDLE, "registry: key not open");
  if ((RegAccess::access(key) & right) != right)
    return failure(ERROR_ACCESS_DENIED, "registry: the key was not opened for this");
  return {};
}

}  // namespace

SysResult<CreatedKey> reg_create_key(KeyRef parent, std::string_view subkey, std::uint32_t options,
                                     std::uint32_t access) {
  ZUMREK_FAULT(RegistryWrite);
  if (options & (REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE))
    return failure(ERROR_NOT_SUPPORTED, "registry: volatile keys, links and backup opening are not emulated");
  if (options != REG_OPTION_NON_VOLATILE) return failure(ERROR_INVALID_PARAMETER, "registry: unknown options");
  const std::uint32_t rights = ZUMREK_TRY(granted(access));
  const std::vector<Name> names = ZUMREK_TRY(split_path(subkey));

  auto at = ZUMREK_TRY(begin_at(parent, access, Transaction::Write));
  Database& db = at.tx.db();

  std::int64_t id = at.start.id;
  std::uint32_t disposition = REG_OPENED_EXISTING_KEY;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Name& name = names[i];
    if (const std::optional<std::int64_t> next = ZUMREK_TRY(child(db, id, name))) {
      id = *next;
      continue;
    }
    // Only a key made right below the caller's handle is made through that handle.
    if (i == 0 && !(at.start.rights & KEY_CREATE_SUB_KEY))
      return failure(ERROR_ACCESS_DENIED, "registry: the key was not opened to create subkeys");
    auto ins = ZUMREK_TRY(db.prepare("INSERT INTO reg_keys(parent, name, folded) VALUES (?1, ?2, ?3)"));
    ZUMREK_TRY(ins.bind(1, id).bind(2, name.spelling).bind(3, name.folded).run());
    id = db.last_insert_id();
    disposition = REG_CREATED_NEW_KEY;
  }
  ZUMREK_TRY(at.tx.commit());
  return CreatedKey{RegAccess::make(id, rights), disposition};
}

SysResult<RegKey> reg_open_key(KeyRef parent, std::string_view subkey, std::uint32_t access) {
  ZUMREK_FAULT(RegistryOpen);
  const std::uint32_t rights = ZUMREK_TRY(granted(access));
  const std::vector<Name> names = ZUMREK_TRY(split_path(subkey));
  auto at = ZUMREK_TRY(begin_at(parent, access, Transaction::Read));
  return RegAccess::make(ZUMREK_TRY(walk(at.tx.db(), at.start.id, names)), rights);
}

SysResult<void> reg_query_value(const RegKey& key, std::string_view name, std::span<std::uint8_t> buffer,
                                RegData& out) {
  ZUMREK_TRY(need(key, KEY_QUERY_VALUE));
  const Name value_name = ZUMREK_TRY(make_name(name, kMaxValueNameUnits, false));
  auto tx = ZUMREK_TRY(begin_on(key, Transaction::Read));
  auto st = ZUMREK_TRY(tx.db().prepare("SELECT type, data FROM reg_values WHERE key = ?1 AND folded = ?2"));
  if (!ZUMREK_TRY(st.bind(1, RegAccess::id(key)).bind(2, value_name.folded).step()))
    return failure(ERROR_FILE_NOT_FOUND, "registry: no value " + std::string(name));
  const auto data = st.blob(1);
  out.type = static_cast<std::uint32_t>(st.int64(0));
  out.size = static_cast<std::uint32_t>(data.size());
  if (buffer.data() == nullptr) return {};
  if (buffer.size() < data.size()) return failure(ERROR_MORE_DATA, "registry: more data is available");
  if (!data.empty()) std::memcpy(buffer.data(), data.data(), data.size());
  return {};
}

SysResult<void> reg_set_value(const RegKey& key, std::string_view name, std::uint32_t type,
                              std::span<const std::uint8_t> data) {
  ZUMREK_FAULT(RegistryWrite);
  ZUMREK_TRY(need(key, KEY_SET_VALUE));
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    return failure(ERROR_INVALID_PARAMETER, "registry: value too large");
  const Name value_name = ZUMREK_TRY(make_name(name, kMaxValueNameUnits, false));
  auto tx = ZUMREK_TRY(begin_on(key, Transaction::Write));
  // A value set again keeps the spelling of its name.
  auto st =
      ZUMREK_TRY(tx.db().prepare("INSERT INTO reg_values(key, name, folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                                 "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data"));
  st.bind(1, RegAccess::id(key)).bind(2, value_name.spelling).bind(3, value_name.folded).bind(4, std::int64_t{type});
  st.bind_blob(5, data);
  ZUMREK_TRY(st.run());
  return tx.commit();
}

SysResult<void> reg_delete_value(const RegKey& key, std::string_view name) {
  ZUMREK_FAULT(RegistryWrite);
  ZUMREK_TRY(need(key, KEY_SET_VALUE));
  const Name value_name = ZUMREK_TRY(make_name(name, kMaxValueNameUnits, false));
  auto tx = ZUMREK_TRY(begin_on(key, Transaction::Write));
  Database& db = tx.db();
  auto st = ZUMREK_TRY(db.prepare("DELETE FROM reg_values WHERE key = ?1 AND folded = ?2"));
  ZUMREK_TRY(st.bind(1, RegAccess::id(key)).bind(2, value_name.folded).run());
  if (db.changes() == 0) return failure(ERROR_FILE_NOT_FOUND, "registry: no value " + std::string(name));
  return tx.commit();
}

SysResult<RegKeyInfo> reg_query_info_key(const RegKey& key) {
  ZUMREK_TRY(need(key, KEY_QUERY_VALUE));
  auto tx = ZUMREK_TRY(begin_on(key, Transaction::Read));
  auto st = ZUMREK_TRY(tx.db().prepare(
      "SELECT (SELECT count(*) FROM reg_keys WHERE parent = ?1), (SELECT count(*) FROM reg_values WHERE key = ?1)"));
  ZUMREK_TRY(st.bind(1, RegAccess::id(key)).step());
  return RegKeyInfo{static_cast<std::uint32_t>(st.int64(0)), static_cast<std::uint32_t>(st.int64(1))};
}

SysResult<void> reg_delete_key(KeyRef parent, std::string_view subkey, std::uint32_t view) {
  ZUMREK_FAULT(RegistryWrite);
  if (view & ~kViews || (view & kViews) == kViews) return failure(ERROR_INVALID_PARAMETER, "registry: not a view");
  if (subkey.empty()) return failure(ERROR_INVALID_PARAMETER, "registry: no subkey to delete");
  const std::vector<Name> names = ZUMREK_TRY(split_path(subkey));
  auto at = ZUMREK_TRY(begin_at(parent, view, Transaction::Write));
  Database& db = at.tx.db();
  const std::int64_t id = ZUMREK_TRY(walk(db, at.start.id, names));
  auto children = ZUMREK_TRY(db.prepare("SELECT 1 FROM reg_keys WHERE parent = ?1 LIMIT 1"));
  if (ZUMREK_TRY(children.bind(1, id).step())) return failure(ERROR_ACCESS_DENIED, "registry: the key has subkeys");
  for (const char* sql : {"DELETE FROM reg_values WHERE key = ?1", "DELETE FROM reg_keys WHERE id = ?1"}) {
    auto st = ZUMREK_TRY(db.prepare(sql));
    ZUMREK_TRY(st.bind(1, id).run());
  }
  return at.tx.commit();
}

SysResult<std::string> reg_get_string(const RegKey& key, std::string_view name) {
  std::vector<std::uint8_t> buffer(kFirstStringBuffer);
  RegData data;
  while (true) {
    auto r = reg_query_value(key, name, buffer, data);
    if (r) break;
    if (r.error().code != ERROR_MORE_DATA) return std::unexpected(r.error());
    buffer.resize(data.size);
  }
  if (data.type != REG_SZ && data.type != REG_EXPAND_SZ && data.type != REG_MULTI_SZ)
    return failure(ERROR_UNSUPPORTED_TYPE, "registry: value " + std::string(name) + " is not text");
  std::size_t size = data.size;
  if (size % 2 != 0) return failure(ERROR_NO_UNICODE_TRANSLATION, "registry: odd size of a text value");
  while (size >= 2 && buffer[size - 2] == 0 && buffer[size - 1] == 0) size -= 2;
  return utf16le_to_utf8(std::span<const std::uint8_t>(buffer.data(), size));
}

SysResult<void> reg_set_string(const RegKey& key, std::string_view name, std::string_view text, std::uint32_t type) {
  if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
    return failure(ERROR_INVALID_PARAMETER, "registry: not a text type");
  std::vector<std::uint8_t> bytes = ZUMREK_TRY(utf8_to_utf16le(text));
  bytes.push_back(0);
  bytes.push_back(0);
  return reg_set_value(key, name, type, bytes);
}

}  // namespace zumrek::os
