// The host's per-user SQLite store: one connection, WAL, a busy time-out so a
// second running copy waits for the other's write lock, foreign keys on, and
// a numbered-migration runner whose migrations the caller supplies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errs/errs.hpp"

struct sqlite3;

namespace storage {

// A bound parameter or a column value.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One result row. The accessors fail the way a typed scan fails: a NULL never
// turns into text or a number silently.
class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  std::size_t size() const { return values_.size(); }
  const Value& at(std::size_t i) const { return values_.at(i); }
  bool is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(values_.at(i)); }
  errs::Result<std::string> text(std::size_t i) const;
  errs::Result<std::int64_t> integer(std::size_t i) const;

 private:
  std::vector<Value> values_;
};

struct ExecResult {
  std::int64_t last_insert_id = 0;
  std::int64_t rows_affected = 0;
};

struct Migration {
  int version = 0;
  std::string sql;
};

class DB;

// A transaction on the store's one connection. It holds the connection for
// its whole life, so statements of other threads wait until it ends; it
// rolls back when destroyed without commit. Use only this object's methods
// while it is open (the DB's own methods would wait for it).
class Tx {
 public:
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  ~Tx();

  errs::Result<ExecResult> exec(std::string_view sql, const std::vector<Value>& params = {});
  errs::Result<std::vector<Row>> query(std::string_view sql, const std::vector<Value>& params = {});
  errs::Error commit();
  errs::Error rollback();

 private:
  friend class DB;
  Tx(DB& db, std::unique_lock<std::mutex> lock) : db_(&db), lock_(std::move(lock)) {}
  DB* db_;
  std::unique_lock<std::mutex> lock_;
  bool done_ = false;
};

// One SQLite connection. Every statement runs with bound parameters under a
// mutex, because concurrent requests share this single connection.
class DB {
 public:
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Opens (creating if needed) the database file with the store's connection
  // settings. Errors carry SQLite's own message.
  static errs::Result<std::unique_ptr<DB>> open_file(const std::string& path);

  // Runs one statement, or a script of several when no parameters are given.
  errs::Result<ExecResult> exec(std::string_view sql, const std::vector<Value>& params = {});
  errs::Result<std::vector<Row>> query(std::string_view sql, const std::vector<Value>& params = {});

  // Starts a write transaction ("BEGIN IMMEDIATE": the write lock is taken
  // up front, so the busy time-out applies to it instead of a failure midway).
  errs::Result<Tx> begin();

  // Runs fn(tx) in a transaction: commits when fn returns no error, rolls
  // back and returns fn's error otherwise.
  template <class F>
  errs::Error transaction(F&& fn) {
    auto tx = begin();
    if (!tx.ok()) return tx.error();
    if (errs::Error e = fn(*tx)) {
      (void)tx->rollback();
      return e;
    }
    return tx->commit();
  }

  // Closes the connection. Later statements fail with "storage: database is closed".
  errs::Error close();

  // Settings table access.
  struct Setting {
    std::string value;
    bool found = false;
  };
  errs::Result<Setting> get_setting(std::string_view key);
  errs::Error set_setting(std::string_view key, std::string_view value);

  const std::string& path() const { return path_; }

 private:
  friend class Tx;
  DB() = default;
  // Callers hold mu_.
  errs::Result<ExecResult> exec_locked(std::string_view sql, const std::vector<Value>& params);
  errs::Result<std::vector<Row>> query_locked(std::string_view sql, const std::vector<Value>& params);
  errs::Error error_locked() const;

  std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::string path_;
};

// The data directory: the per-user configuration directory ($XDG_CONFIG_HOME,
// else $HOME/.config), then app_folder, then app_name.
// Error: "storage: locate user config dir: <cause>".
errs::Result<std::string> default_data_dir(std::string_view app_folder, std::string_view app_name);

// Creates dir (0755, with parents), opens dir/file, runs the migrations in
// order and returns the store. Errors: "storage: create data dir: <cause>",
// "storage: open <path>: <cause>", or a migration error (the handle is then
// closed).
errs::Result<std::unique_ptr<DB>> open_store(const std::string& dir, const std::string& file,
                                       const std::vector<Migration>& migrations);

// Applies the migrations not yet recorded in schema_migrations, each in its
// own transaction; the first failure stops the run.
errs::Error migrate(DB& db, const std::vector<Migration>& migrations);

// The upsert used for every setting write, on the DB or inside a transaction.
inline constexpr std::string_view kUpsertSettingSQL =
    "INSERT INTO settings(key, value) VALUES (?, ?) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP";
inline constexpr std::string_view kSelectSettingSQL = "SELECT value FROM settings WHERE key = ?";

}  // namespace storage
