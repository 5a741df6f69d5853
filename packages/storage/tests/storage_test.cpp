/*
 * Tests the storage package against real SQLite files in throwaway temp directories. They cover
 * opening and migrating a fresh store, skipping and resuming migrations, atomic multi-statement
 * migrations, and the error texts for directory and file failures. They also check setting reads
 * and writes, transaction commit, rollback and cross-thread waiting, typed Row reads, and the
 * environment-based data directory lookup. The helpers TempDir, versions, scalar and EnvGuard keep
 * each test self-contained and restore the process environment afterwards.
 */
#include "storage/storage.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace storage {
namespace {

namespace fs = std::filesystem;

// Version 1 creates op_logs and version 2 the settings table that get_setting and set_setting read
// and write.
const std::vector<Migration> kMigrations = {
    {1,
     "CREATE TABLE IF NOT EXISTS op_logs ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, action TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', "
     "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"},
    {2,
     "CREATE TABLE IF NOT EXISTS settings ("
     "key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)"},
};

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "storage-test-XXXXXX").string();
    // mkdtemp replaces XXXXXX with a unique suffix and creates the directory, so each test gets
    // its own store.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload swallows removal errors, so a failed cleanup cannot throw from the
    // destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the applied migration versions in ascending order. The dereference assumes each stored
// version reads as an integer.
std::vector<std::int64_t> versions(DB& db) {
  std::vector<std::int64_t> out;
  auto rows = db.query("SELECT version FROM schema_migrations ORDER BY version");
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  if (rows.ok())
    for (const Row& r : *rows) out.push_back(*r.integer(0));
  return out;
}

std::string scalar(DB& db, const std::string& sql, const std::vector<Value>& params = {}) {
  auto rows = db.query(sql, params);
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  if (!rows.ok() || rows->empty()) return "<none>";
  auto t = rows->front().text(0);
  return t.ok() ? *t : "<null>";
}

TEST(Open, FreshDirectoryGetsSchemaAndConnectionSettings) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "corvaneop" / "enterprise";
  auto db = open_store(dir.string(), "local.db", kMigrations);
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::exists(dir / "local.db"));
  EXPECT_EQ((*db)->path(), (dir / "local.db").string());

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // make_dirs asks for 0755 and a umask can only remove bits, so the group and world write bits
  // stay clear on created directories.
  EXPECT_EQ(st.st_mode & 0700, 0700);
  EXPECT_EQ(st.st_mode & 0022, 0);  // never group- or world-writable

  EXPECT_EQ(scalar(**db, "SELECT COUNT(1) FROM sqlite_master WHERE type='table' AND name IN ('op_logs','settings')"),
            "2");
  EXPECT_EQ(versions(**db), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(scalar(**db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(**db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(**db, "PRAGMA busy_timeout"), "5000");
}

TEST(Open, SecondOpenAppliesNothing) {
  TempDir tmp;
  std::string applied_before;
  {
    auto db = open_store(tmp.path().string(), "local.db", kMigrations);
    ASSERT_TRUE(db.ok()) << db.error().text();
    // Mark the rows so a re-application would be visible.
    ASSERT_TRUE((*db)->exec("UPDATE schema_migrations SET applied_at = '2000-01-01 00:00:00'").ok());
    // group_concat joins every row as version@applied_at into one string, so the whole table can
    // be compared across opens.
    applied_before = scalar(**db, "SELECT group_concat(version || '@' || applied_at, ',') FROM schema_migrations");
  }
  // A migration that would fail if it ran again proves it is skipped.
  std::vector<Migration> again = kMigrations;
  // Without IF NOT EXISTS this statement fails on the existing op_logs table, so a successful open
  // shows migration 1 was skipped.
  again[0].sql = "CREATE TABLE op_logs (id INTEGER)";
  auto db = open_store(tmp.path().string(), "local.db", again);
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_EQ(scalar(**db, "SELECT group_concat(version || '@' || applied_at, ',') FROM schema_migrations"),
            applied_before);
  EXPECT_EQ(applied_before, "1@2000-01-01 00:00:00,2@2000-01-01 00:00:00");
}

TEST(Open, FailedMigrationStopsAndLaterRunResumes) {
  TempDir tmp;
  std::vector<Migration> broken = kMigrations;
  // Migration 1 commits, migration 2 fails to parse, and migration 3 must never run because
  // migrate stops at the first failure.
  broken[1].sql = "CREATE TABLE settings (key TEXT PRIMARY KEY,";  // syntax error
  broken.push_back({3, "CREATE TABLE never_reached (x INTEGER)"});
  auto failed = open_store(tmp.path().string(), "local.db", broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text().rfind("storage: apply migration 2: ", 0), 0u) << failed.error().text();
  EXPECT_FALSE(failed.error().cause().ok());  // the cause is kept

  // An empty migration list opens the store for inspection without applying anything.
  auto db = open_store(tmp.path().string(), "local.db", {});
  ASSERT_TRUE(db.ok()) << db.error().text();
  EXPECT_EQ(versions(**db), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(scalar(**db, "SELECT COUNT(1) FROM sqlite_master WHERE name IN ('settings','never_reached')"), "0");
  (*db)->close();

  // Rerunning with the correct list applies only the missing version 2.
  auto resumed = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_TRUE(resumed.ok()) << resumed.error().text();
  EXPECT_EQ(versions(**resumed), (std::vector<std::int64_t>{1, 2}));
}

TEST(Open, MigrationWithSeveralStatementsIsAtomic) {
  TempDir tmp;
  const std::vector<Migration> migrations = {
      {1, "CREATE TABLE a (x INTEGER); CREATE TABLE b (y INTEGER); INSERT INTO nowhere VALUES (1);"}};
  auto failed = open_store(tmp.path().string(), "local.db", migrations);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text().rfind("storage: apply migration 1: ", 0), 0u) << failed.error().text();
  auto db = open_store(tmp.path().string(), "local.db", {});
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(scalar(**db, "SELECT COUNT(1) FROM sqlite_master WHERE name IN ('a','b')"), "0");
}

TEST(Open, DataDirThatCannotBeCreated) {
  TempDir tmp;
  const fs::path blocker = tmp.path() / "file";
  // A regular file stands where a parent directory is needed, so make_dirs fails with ENOTDIR at
  // that component.
  std::ofstream(blocker) << "x";
  const fs::path dir = blocker / "corvaneop" / "enterprise";
  auto db = open_store(dir.string(), "local.db", kMigrations);
  ASSERT_FALSE(db.ok());
  // The message names the blocking file rather than the full target, because make_dirs stops at
  // the first non-directory.
  EXPECT_EQ(db.error().text(), "storage: create data dir: mkdir " + blocker.string() +
                                   ": Not a directory");
  EXPECT_FALSE(fs::exists(dir / "local.db"));
}

TEST(Open, UnopenableFileNamesThePath) {
  TempDir tmp;
  // SQLite cannot open a directory as a database, so open_file fails and open_store prefixes the
  // normalized path.
  fs::create_directory(tmp.path() / "local.db");  // a directory where the file should be
  auto db = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_FALSE(db.ok());
  const std::string prefix = "storage: open " + (tmp.path() / "local.db").string() + ": ";
  EXPECT_EQ(db.error().text().rfind(prefix, 0), 0u) << db.error().text();
}

TEST(Settings, GetAndSet) {
  TempDir tmp;
  auto db = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_TRUE(db.ok()) << db.error().text();
  DB& store = **db;

  auto missing = store.get_setting("server.base");
  ASSERT_TRUE(missing.ok()) << missing.error().text();
  EXPECT_FALSE(missing->found);
  EXPECT_EQ(missing->value, "");

  // An empty stored value is found, unlike a missing key, even though both report an empty value.
  ASSERT_TRUE(store.set_setting("server.base", "").ok());
  auto empty = store.get_setting("server.base");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->found);
  EXPECT_EQ(empty->value, "");

  // Parameters are bound, never spliced into the SQL.
  const std::string tricky = "x'); DROP TABLE settings; --";
  // Key and value both contain quote, semicolon and comment syntax. Reading the value back intact
  // shows it travelled as a bound parameter.
  ASSERT_TRUE(store.set_setting(tricky, tricky).ok());
  auto back = store.get_setting(tricky);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->value, tricky);
}

TEST(Settings, SecondWriteKeepsOneRowAndRefreshesUpdatedAt) {
  TempDir tmp;
  auto db = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_TRUE(db.ok()) << db.error().text();
  DB& store = **db;
  ASSERT_TRUE(store.set_setting("server.base", "https://a.example").ok());
  // Backdating updated_at makes the upsert's refresh visible in the comparison below.
  ASSERT_TRUE(store.exec("UPDATE settings SET updated_at = '2000-01-01 00:00:00'").ok());
  ASSERT_TRUE(store.set_setting("server.base", "https://b.example").ok());

  EXPECT_EQ(scalar(store, "SELECT COUNT(1) FROM settings"), "1");
  EXPECT_EQ(store.get_setting("server.base")->value, "https://b.example");
  EXPECT_EQ(scalar(store, "SELECT updated_at > '2000-01-01 00:00:00' FROM settings"), "1");
}

TEST(Settings, ErrorsNameTheKey) {
  TempDir tmp;
  // With no migrations there is no settings table, so both calls report SQLite's error wrapped
  // with their key.
  auto db = open_store(tmp.path().string(), "local.db", {});  // no settings table
  ASSERT_TRUE(db.ok());
  auto got = (*db)->get_setting("server.base");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "storage: get setting server.base: no such table: settings");
  auto set = (*db)->set_setting("auth.session", "");
  EXPECT_EQ(set.text(), "storage: set setting auth.session: no such table: settings");

  (*db)->close();
  // After close() the closed-store message is wrapped with the key like any other cause.
  EXPECT_EQ((*db)->get_setting("k").error().text(), "storage: get setting k: storage: database is closed");
}

TEST(Transactions, RollbackOnErrorAndCommitOnSuccess) {
  TempDir tmp;
  auto db = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_TRUE(db.ok());
  DB& store = **db;

  // The lambda's error makes transaction() roll back, so the upsert of "a" must not survive.
  errs::Error e = store.transaction([](Tx& tx) -> errs::Error {
    if (auto r = tx.exec(kUpsertSettingSQL, {std::string("a"), std::string("1")}); !r.ok()) return r.error();
    return errs::make("stop");
  });
  EXPECT_EQ(e.text(), "stop");
  EXPECT_FALSE(store.get_setting("a")->found);

  e = store.transaction([](Tx& tx) -> errs::Error {
    auto r = tx.exec("INSERT INTO op_logs(action, detail) VALUES (?, ?)", {std::string("x"), std::string("y")});
    if (!r.ok()) return r.error();
    // op_logs is new in this store, so the first AUTOINCREMENT row gets id 1.
    EXPECT_EQ(r->last_insert_id, 1);
    return {};
  });
  EXPECT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(scalar(store, "SELECT action || '/' || detail FROM op_logs"), "x/y");

  {
    // The Tx goes out of scope while still open, so its destructor rolls the upsert back.
    auto tx = store.begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->exec(kUpsertSettingSQL, {std::string("b"), std::string("2")}).ok());
    // destroyed without commit
  }
  EXPECT_FALSE(store.get_setting("b")->found);
}

TEST(Transactions, OtherThreadsWaitForTheTransaction) {
  TempDir tmp;
  auto db = open_store(tmp.path().string(), "local.db", kMigrations);
  ASSERT_TRUE(db.ok());
  DB& store = **db;
  std::optional<DB::Setting> seen;
  std::thread reader;
  {
    auto tx = store.begin();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->exec(kUpsertSettingSQL, {std::string("k"), std::string("inside")}).ok());
    // The reader blocks on the connection until the transaction ends, so it
    // never sees the uncommitted row.
    reader = std::thread([&] { seen = *store.get_setting("k"); });
    // The reader may start before or after the commit, but it waits on mu_ while the Tx holds it,
    // so it can only read the committed value.
    ASSERT_TRUE(tx->exec(kUpsertSettingSQL, {std::string("k"), std::string("committed")}).ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  reader.join();
  ASSERT_TRUE(seen.has_value());
  EXPECT_TRUE(seen->found);
  EXPECT_EQ(seen->value, "committed");
}

TEST(Rows, TypedReads) {
  // Columns 0 to 4 are NULL, integer 42, text "7", text "x" and double 1.5, each checked against
  // the conversion rules of text() and integer().
  Row row({nullptr, std::int64_t{42}, std::string("7"), std::string("x"), 1.5});
  EXPECT_FALSE(row.text(0).ok());
  EXPECT_FALSE(row.integer(0).ok());
  EXPECT_EQ(*row.integer(1), 42);
  EXPECT_EQ(*row.text(1), "42");
  EXPECT_EQ(*row.integer(2), 7);
  EXPECT_FALSE(row.integer(3).ok());
  EXPECT_FALSE(row.integer(4).ok());
}

class EnvGuard {
 public:
  // Saves the variable's value or its absence and restores exactly that on destruction, so
  // environment edits do not leak into other tests.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultDataDir, FollowsTheUserConfigDirectory) {
  // Both variables are saved because the cases below set and unset each of them.
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");

  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  EXPECT_EQ(*default_data_dir("corvaneop", "enterprise"), "/x/config/corvaneop/enterprise");

  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*default_data_dir("corvaneop", "admin"), "/home/u/.config/corvaneop/admin");

  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(*default_data_dir("corvaneop", "enterprise"), "/home/u/.config/corvaneop/enterprise");

  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(default_data_dir("corvaneop", "enterprise").error().text(),
            "storage: locate user config dir: path in $XDG_CONFIG_HOME is relative");

  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // With both variables unset, no base directory can be chosen and the error says so.
  EXPECT_EQ(default_data_dir("corvaneop", "enterprise").error().text(),
            "storage: locate user config dir: neither $XDG_CONFIG_HOME nor $HOME are defined");
}

}  // namespace
}  // namespace storage
