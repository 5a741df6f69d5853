/*
 * Implements the SQLite-backed store declared in storage.hpp: parameter binding and column
 * conversion, a DB connection guarded by one mutex, Tx objects that hold that mutex's lock for
 * their whole life, and the opening path. DB::exec and DB::query lock mu_ and delegate to
 * exec_locked and query_locked. Tx calls the same _locked functions directly because it already
 * owns the lock. open_store runs make_dirs, then DB::open_file, then migrate, and each migration
 * runs inside its own Tx obtained from DB::begin.
 */
#include "storage/storage.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "errs/log.hpp"

namespace storage {

namespace fs = std::filesystem;

namespace {

// Returned by every call that finds db_ null after close(), and by error_locked when no handle
// remains.
const char* const kClosed = "storage: database is closed";
// Returned by Tx::exec, query and commit once done_ is set; rollback instead treats a finished
// transaction as a no-op.
const char* const kTxDone = "storage: transaction has already been committed or rolled back";

// Finalizes the prepared statement on every path out of exec_locked and query_locked, including
// the early error returns.
struct StmtCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Binds params to placeholders 1, 2, ... in order and stops at the first failing SQLite code, e.g.
// SQLITE_RANGE when more values are given than the statement has placeholders. SQLITE_TRANSIENT
// makes SQLite copy the text, so the string need not outlive the call.
int bind_all(sqlite3_stmt* stmt, const std::vector<Value>& params) {
  int index = 1;
  for (const Value& v : params) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (auto* i = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *i);
    } else if (auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else {
      const std::string& s = std::get<std::string>(v);
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return rc;
    ++index;
  }
  return SQLITE_OK;
}

// Maps a column of the current row to a Value by its storage class, and both BLOB and TEXT become
// std::string. A zero-length blob yields a null pointer, which the size guard turns into an empty
// string instead of reading from it.
Value column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_NULL: return nullptr;
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(stmt, i);
      const int n = sqlite3_column_bytes(stmt, i);
      return std::string(static_cast<const char*>(p), p ? static_cast<std::size_t>(n) : 0);
    }
    default: {
      const unsigned char* p = sqlite3_column_text(stmt, i);
      const int n = sqlite3_column_bytes(stmt, i);
      return std::string(reinterpret_cast<const char*>(p), p ? static_cast<std::size_t>(n) : 0);
    }
  }
}

// True when only spaces, tabs or line breaks remain. An empty range counts, which ends the script
// loop after the final statement.
bool only_space(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
  return true;
}

// mkdir -p with 0755 for every directory it creates.
errs::Error make_dirs(const fs::path& dir) {
  // An empty path has no components to create and reports ENOENT, formatted like the other mkdir
  // errors.
  if (dir.empty()) return errs::make("mkdir : " + std::generic_category().message(ENOENT));
  fs::path prefix;
  for (const fs::path& part : dir) {
    prefix /= part;
    if (part == prefix.root_path() || part.empty()) continue;
    struct stat st {};
    // An existing component must be a directory. E.g. with a regular file at /t/file, the dir
    // /t/file/a/b fails with "mkdir /t/file: Not a directory" before anything below it is tried.
    if (::stat(prefix.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return errs::make("mkdir " + prefix.string() + ": " + std::generic_category().message(ENOTDIR));
      continue;
    }
    // EEXIST is accepted, which covers the directory appearing between the stat and the mkdir.
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
      return errs::make("mkdir " + prefix.string() + ": " + std::generic_category().message(errno));
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- Row

errs::Result<std::string> Row::text(std::size_t i) const {
  const Value& v = values_.at(i);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  // A double is written in std::to_chars' shortest round-trip form, e.g. 1.5 becomes "1.5". Only
  // NULL is refused.
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, r.ptr);
  }
  return errs::make("storage: column " + std::to_string(i) + ": converting NULL to string is unsupported");
}

errs::Result<std::int64_t> Row::integer(std::size_t i) const {
  const Value& v = values_.at(i);
  if (auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (auto* s = std::get_if<std::string>(&v)) {
    std::int64_t out = 0;
    auto r = std::from_chars(s->data(), s->data() + s->size(), out);
    // The whole string must parse. from_chars accepts no leading spaces or plus sign, so "7" gives
    // 7 while "x", " 7", "7a" and the empty string fail.
    if (r.ec == std::errc{} && r.ptr == s->data() + s->size() && !s->empty()) return out;
    return errs::make("storage: column " + std::to_string(i) + ": converting \"" + *s + "\" to int64 is unsupported");
  }
  if (auto* d = std::get_if<double>(&v)) {
    // A double converts only when it has no fractional part: 3.0 gives 3, while 1.5 truncates to
    // 1, compares unequal and fails.
    const auto n = static_cast<std::int64_t>(*d);
    if (static_cast<double>(n) == *d) return n;
    return errs::make("storage: column " + std::to_string(i) + ": converting a fraction to int64 is unsupported");
  }
  return errs::make("storage: column " + std::to_string(i) + ": converting NULL to int64 is unsupported");
}

// ---------------------------------------------------------------- DB

DB::~DB() {
  // A destructor has no result to return, so a close failure can only be logged.
  if (auto e = close(); e) errs::log::warn("storage: close on release: " + e.text());
}

errs::Result<std::unique_ptr<DB>> DB::open_file(const std::string& path) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // On failure SQLite may still return a handle carrying a detailed message; the message is read
    // first, then the handle is released.
    errs::Error e = errs::make(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
    sqlite3_close_v2(handle);
    return e;
  }
  std::unique_ptr<DB> db(new DB());
  db->db_ = handle;
  db->path_ = path;
  // Waits up to 5000 ms for another connection's lock instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(handle, 5000);
  std::lock_guard lock(db->mu_);
  for (std::string_view pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON"}) {
    auto r = db->exec_locked(pragma, {});
    if (!r.ok()) return r.error();  // the DB destructor closes the handle
  }
  return db;
}

errs::Error DB::error_locked() const { return errs::make(db_ ? sqlite3_errmsg(db_) : kClosed); }

// Prepares and runs the statements of sql one after another, with prepare moving tail to the start
// of the next one. Params bind only to the first statement; if a second statement follows, an
// error is returned before it runs. The result describes the last statement run. E.g. "CREATE
// TABLE a(x); CREATE TABLE b(y);" runs two statements and then stops because the remaining range
// is empty.
errs::Result<ExecResult> DB::exec_locked(std::string_view sql, const std::vector<Value>& params) {
  if (!db_) return errs::make(kClosed);
  const char* tail = sql.data();
  const char* const end = sql.data() + sql.size();
  ExecResult out;
  bool first = true;
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &raw, &tail) != SQLITE_OK) return error_locked();
    Stmt stmt(raw);
    // A null statement means the prepared range held no SQL; tail has moved past it, so the loop
    // goes on.
    if (!stmt) continue;  // white space or a comment
    if (first && !params.empty()) {
      if (bind_all(stmt.get(), params) != SQLITE_OK) return error_locked();
    } else if (!params.empty()) {
      return errs::make("storage: parameters given for a script of several statements");
    }
    first = false;
    int rc;
    // Any rows a statement returns are stepped through and discarded, because exec reports only
    // the change count and the row id.
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return error_locked();
    out.rows_affected = sqlite3_changes64(db_);
    out.last_insert_id = sqlite3_last_insert_rowid(db_);
    if (!tail || only_space(tail, end)) break;
  }
  return out;
}

// Runs only the first statement of sql: tail is never examined, so text after that statement is
// not prepared. Each returned row copies every column through column_value.
errs::Result<std::vector<Row>> DB::query_locked(std::string_view sql, const std::vector<Value>& params) {
  if (!db_) return errs::make(kClosed);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
    return error_locked();
  Stmt stmt(raw);
  // sql holding only white space or a comment prepares to no statement, which is reported as an
  // error.
  if (!stmt) return errs::make("storage: empty statement");
  if (bind_all(stmt.get(), params) != SQLITE_OK) return error_locked();
  std::vector<Row> rows;
  const int columns = sqlite3_column_count(stmt.get());
  int rc;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::vector<Value> values;
    values.reserve(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) values.push_back(column_value(stmt.get(), i));
    rows.emplace_back(std::move(values));
  }
  if (rc != SQLITE_DONE) return error_locked();
  return rows;
}

errs::Result<ExecResult> DB::exec(std::string_view sql, const std::vector<Value>& params) {
  std::lock_guard lock(mu_);
  return exec_locked(sql, params);
}

errs::Result<std::vector<Row>> DB::query(std::string_view sql, const std::vector<Value>& params) {
  std::lock_guard lock(mu_);
  return query_locked(sql, params);
}

errs::Result<Tx> DB::begin() {
  // A unique_lock is used so the held mutex can move into the Tx. If BEGIN fails, the lock is
  // released on return.
  std::unique_lock lock(mu_);
  auto r = exec_locked("BEGIN IMMEDIATE", {});
  if (!r.ok()) return r.error();
  return Tx(*this, std::move(lock));
}

errs::Error DB::close() {
  std::lock_guard lock(mu_);
  if (!db_) return {};
  // On failure db_ is kept, so the handle stays usable and a later close() can try again.
  const int rc = sqlite3_close_v2(db_);
  if (rc != SQLITE_OK) return errs::make(sqlite3_errstr(rc));
  db_ = nullptr;
  return {};
}

errs::Result<DB::Setting> DB::get_setting(std::string_view key) {
  const std::string prefix = "storage: get setting " + std::string(key) + ": ";
  auto rows = query(kSelectSettingSQL, {std::string(key)});
  if (!rows.ok()) return errs::wrap(prefix, rows.error());
  // A missing key is not an error: found stays false and value stays empty. A stored NULL fails in
  // text(0) and is wrapped with the key.
  if (rows->empty()) return Setting{};
  auto value = rows->front().text(0);
  if (!value.ok()) return errs::wrap(prefix, value.error());
  return Setting{std::move(*value), true};
}

errs::Error DB::set_setting(std::string_view key, std::string_view value) {
  auto r = exec(kUpsertSettingSQL, {std::string(key), std::string(value)});
  if (!r.ok()) return errs::wrap("storage: set setting " + std::string(key) + ": ", r.error());
  return {};
}

// ---------------------------------------------------------------- Tx

Tx::Tx(Tx&& other) noexcept : db_(other.db_), lock_(std::move(other.lock_)), done_(other.done_) {
  // The moved-from Tx is marked done so its destructor skips rollback. Its lock was moved out, so
  // it no longer owns mu_.
  other.done_ = true;
}

// Rollback does nothing for a committed or already rolled-back Tx, so only a transaction that is
// still open gets undone here.
Tx::~Tx() { (void)rollback(); }

errs::Result<ExecResult> Tx::exec(std::string_view sql, const std::vector<Value>& params) {
  if (done_) return errs::make(kTxDone);
  return db_->exec_locked(sql, params);
}

errs::Result<std::vector<Row>> Tx::query(std::string_view sql, const std::vector<Value>& params) {
  if (done_) return errs::make(kTxDone);
  return db_->query_locked(sql, params);
}

errs::Error Tx::commit() {
  if (done_) return errs::make(kTxDone);
  // done_ is set before COMMIT runs, so a failed commit is never retried and the destructor does
  // not roll back again.
  done_ = true;
  auto r = db_->exec_locked("COMMIT", {});
  errs::Error e;
  if (!r.ok()) {
    e = r.error();
    // A failed COMMIT can leave the transaction open; end it so the
    // connection is usable for the next caller.
    if (db_->db_ && !sqlite3_get_autocommit(db_->db_)) {
      if (auto rb = db_->exec_locked("ROLLBACK", {}); !rb.ok())
        errs::log::warn("storage: rollback after failed commit: " + rb.error().text());
    }
  }
  // The lock is released only after the transaction has ended one way or the other, so threads
  // waiting on mu_ never find it half finished.
  lock_.unlock();
  return e;
}

errs::Error Tx::rollback() {
  // A second rollback, or one after commit, returns success without touching the connection.
  if (done_) return {};
  done_ = true;
  errs::Error e;
  // sqlite3_get_autocommit is nonzero when no transaction is open, e.g. when SQLite has already
  // rolled it back after an error, and a ROLLBACK would then fail. A closed connection is skipped
  // too.
  if (db_->db_ && !sqlite3_get_autocommit(db_->db_)) {
    auto r = db_->exec_locked("ROLLBACK", {});
    if (!r.ok()) e = r.error();
  }
  lock_.unlock();
  return e;
}

// ---------------------------------------------------------------- opening

errs::Result<std::string> default_data_dir(std::string_view app_folder, std::string_view app_name) {
  const std::string prefix = "storage: locate user config dir: ";
  fs::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty $XDG_CONFIG_HOME counts as unset and falls through to $HOME. A relative one is
  // rejected instead of being resolved against the working directory.
  if (xdg && *xdg) {
    base = xdg;
    if (!base.is_absolute()) return errs::wrap(prefix, errs::make("path in $XDG_CONFIG_HOME is relative"));
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return errs::wrap(prefix, errs::make("neither $XDG_CONFIG_HOME nor $HOME are defined"));
    base = fs::path(home) / ".config";
  }
  // lexically_normal folds repeated separators and "." parts, e.g. "/x//config" with "a" and "b"
  // gives "/x/config/a/b".
  return (base / app_folder / app_name).lexically_normal().string();
}

errs::Error migrate(DB& db, const std::vector<Migration>& migrations) {
  // IF NOT EXISTS lets every open run this statement, whether or not the table already exists.
  auto created = db.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations ("
      "version INTEGER PRIMARY KEY, "
      "applied_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)");
  if (!created.ok()) return errs::wrap("storage: create schema_migrations: ", created.error());

  // Migrations run in the order given, not sorted by version. A version listed twice runs only
  // once, because its record is committed before the second check.
  for (const Migration& m : migrations) {
    const std::string v = std::to_string(m.version);
    auto rows = db.query("SELECT COUNT(1) FROM schema_migrations WHERE version = ?", {std::int64_t{m.version}});
    if (!rows.ok()) return errs::wrap("storage: check migration " + v + ": ", rows.error());
    auto count = rows->empty() ? errs::Result<std::int64_t>(errs::make("no result row")) : rows->front().integer(0);
    if (!count.ok()) return errs::wrap("storage: check migration " + v + ": ", count.error());
    // COUNT(1) on the primary key is 0 or 1, and 1 means the version is already applied.
    if (*count == 1) continue;

    // The script and its schema_migrations row share one transaction. A failure part-way leaves
    // neither the tables nor the record, so the next open retries the whole migration.
    auto tx = db.begin();
    if (!tx.ok()) return errs::wrap("storage: begin migration " + v + ": ", tx.error());
    if (auto r = tx->exec(m.sql); !r.ok()) {
      if (auto e = tx->rollback(); e) errs::log::warn("storage: roll back migration " + v + ": " + e.text());
      return errs::wrap("storage: apply migration " + v + ": ", r.error());
    }
    if (auto r = tx->exec("INSERT INTO schema_migrations(version) VALUES (?)", {std::int64_t{m.version}}); !r.ok()) {
      if (auto e = tx->rollback(); e) errs::log::warn("storage: roll back migration " + v + ": " + e.text());
      return errs::wrap("storage: record migration " + v + ": ", r.error());
    }
    if (errs::Error e = tx->commit()) return errs::wrap("storage: commit migration " + v + ": ", e);
  }
  return {};
}

errs::Result<std::unique_ptr<DB>> open_store(const std::string& dir, const std::string& file,
                                       const std::vector<Migration>& migrations) {
  if (errs::Error e = make_dirs(dir)) return errs::wrap("storage: create data dir: ", e);
  // E.g. dir "/d/" and file "local.db" give "/d/local.db", which is also what path() later
  // returns.
  const std::string path = (fs::path(dir) / file).lexically_normal().string();
  auto db = DB::open_file(path);
  if (!db.ok()) return errs::wrap("storage: open " + path + ": ", db.error());
  // migrate's error is returned unchanged because it already names the failing step. The handle is
  // closed first, and a close failure is only logged.
  if (errs::Error e = migrate(**db, migrations)) {
    if (auto c = (*db)->close(); c) errs::log::warn("storage: close after failed migration: " + c.text());
    return e;
  }
  return std::move(*db);
}

}  // namespace storage
