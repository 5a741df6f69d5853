/*
 * Exercises LocalService through its public calls against a real on-disk store, using a fresh
 * temporary directory in most tests. The service() helper builds a service for a given app role.
 * side_door opens a second connection to the same local.db with the same migrations, so tests can
 * seed settings and rows and then check what the service persisted. Tests usually construct a
 * throwaway service first, which creates the schema, and then construct the service under test so
 * that it reads the seeded state at start. The cases cover info and client type, mapping server
 * addresses to realm defaults, change_server logging and session dropping, session checks at
 * start, log listing, threading, and stores that cannot open.
 */
#include "appcore/local_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace appcore {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// Owns a uniquely named directory under the system temp path and deletes it recursively, with
// everything in it, when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "appcore-test-XXXXXX").string();
    // mkdtemp rewrites the trailing six X characters in place, so it needs the writable buffer of
    // tmpl, and the result is the created directory's path.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor; any such
    // failure is ignored.
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Saves an environment variable on construction and puts it back on destruction, so a test can
// change it freely. Construct the guard before the first setenv or unsetenv.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // An unset variable leaves old_ empty, so the destructor unsets it again instead of setting an
    // empty value.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
    ::tzset();
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; every use here passes a string
  // literal.
  const char* name_;
  std::optional<std::string> old_;
};

// Encodes bytes as unpadded base64url by emitting 6 bits at a time from a bit buffer. Example: "a"
// is 01100001; after 8 bits it emits 011000 = 24, 'Y', leaving 01, which the tail step pads to
// 010000 = 16, 'Q', giving "YQ".
std::string b64url(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : in) {
    // Bits shifted past the top of the unsigned are dropped, which is harmless because only the
    // lowest `bits` + 6 bits are ever read.
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 63]);
    }
  }
  // Zero-fills the 2 or 4 leftover bits on the right; no '=' padding is appended.
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

// Builds a stored-session JSON string whose accessToken has three dot-separated parts. The middle
// part is the base64url of a payload with clientType and role, so both the top-level member and
// the token carry the client type.
std::string session_json(const std::string& client_type, const std::string& role) {
  // Plain concatenation with no escaping, so client_type and role must not contain quotes or
  // backslashes.
  const std::string payload = R"({"clientType":")" + client_type + R"(","role":")" + role + R"("})";
  nlohmann::json s = {{"clientType", client_type},
                      {"accessToken", "h." + b64url(payload) + ".sig"},
                      {"refreshToken", "r"},
                      {"expiresAt", 1767225600000},
                      {"userName", "zhang"},
                      {"roles", {role}},
                      {"permissions", {"STATION:view"}},
                      {"loginAt", 1767222000000}};
  return s.dump();
}

// A second connection to the service's database, for seeding and inspecting.
std::unique_ptr<storage::DB> side_door(const TempDir& dir) {
  // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value; on
  // failure the test is marked failed and null is returned.
  auto db = storage::open_store(dir.str(), "local.db", migrations());
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? std::move(*db) : nullptr;
}

std::string setting(storage::DB& db, const std::string& key) {
  auto s = db.get_setting(key);
  EXPECT_TRUE(s.ok()) << s.error().text();
  // "<missing>" keeps an absent key apart from a stored empty string, which the session tests
  // compare against "".
  if (!s.ok() || !s->found) return "<missing>";
  return s->value;
}

std::int64_t log_count(storage::DB& db) {
  auto rows = db.query("SELECT COUNT(1) FROM op_logs");
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  // COUNT yields exactly one row; -1 marks a failed query after the expectation has recorded it.
  return rows.ok() ? *rows->front().integer(0) : -1;
}

std::shared_ptr<LocalService> service(const TempDir& dir, std::string_view app = "enterprise") {
  // The serial device directory is a "no-tty" path that nothing creates inside the fresh temp dir,
  // so port listing has nothing to find.
  return make_local_service(app, "0.2.118", Options{dir.str(), (dir.path() / "no-tty").string()});
}

// Default servers must be bare https origins, with no path and no port. Host aliases must form a
// non-empty list of lowercase host names.
TEST(BuildSettings, AreUsable) {
  EXPECT_THAT(default_business_server(), MatchesRegex("https://[^/:]+"));
  EXPECT_THAT(default_admin_server(), MatchesRegex("https://[^/:]+"));
  ASSERT_FALSE(platform_host_aliases().empty());
  for (const auto& a : platform_host_aliases()) EXPECT_THAT(a, MatchesRegex("[a-z0-9.-]+"));
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_STREQ(build_platform(), "linux/amd64");
#endif
}

// Only the exact name "admin" yields ADMIN; "Admin" shows that the match is case-sensitive.
// Unknown names become their own title with client type BUSINESS. Every case shares one directory.
TEST(LocalService, InfoAndClientType) {
  TempDir dir;
  struct Case {
    const char* app;
    const char* title;
    const char* client_type;
  };
  const Case cases[] = {
      {"enterprise", "Corvane运维平台 · 企业端", "BUSINESS"},
      {"admin", "Corvane运维平台 · 管理端", "ADMIN"},
      {"Admin", "Admin", "BUSINESS"},
      {"field", "field", "BUSINESS"},
  };
  for (const Case& c : cases) {
    auto svc = service(dir, c.app);
    const AppInfo info = svc->get_info();
    EXPECT_EQ(info.name, c.title);
    EXPECT_EQ(info.role, c.app);
    EXPECT_EQ(info.version, "0.2.118");
    EXPECT_EQ(info.platform, build_platform());
    EXPECT_EQ(info.data_dir, dir.str());
    EXPECT_EQ(info.db_file, (dir.path() / "local.db").string());
    EXPECT_EQ(svc->client_type(), c.client_type);
    EXPECT_TRUE(svc->store_error().ok()) << svc->store_error().text();
  }
}

// ordered_json keeps the members in declaration order so the dumped text can be compared exactly;
// the JSON keys are camelCase.
TEST(LocalService, JsonForms) {
  const AppInfo info{"T", "enterprise", "1.0", "linux/amd64", "/d", "/d/local.db"};
  EXPECT_EQ(nlohmann::ordered_json(info).dump(),
            R"({"name":"T","role":"enterprise","version":"1.0","platform":"linux/amd64","dataDir":"/d","dbFile":"/d/local.db"})");
  const OpLog log{7, "file.save", "已保存导出文件", "2026-03-05 14:07:09"};
  EXPECT_EQ(nlohmann::ordered_json(log).dump(),
            R"({"id":7,"action":"file.save","detail":"已保存导出文件","createdAt":"2026-03-05 14:07:09"})");
  EXPECT_EQ(nlohmann::ordered_json(std::vector<hardware::SerialPort>{{"/dev/ttyS0"}}).dump(),
            R"([{"name":"/dev/ttyS0"}])");
  EXPECT_EQ(nlohmann::json(std::vector<OpLog>{}).dump(), "[]");
}

// Separate directories give each realm an empty store, so read_server falls back to that client's
// own default.
TEST(LocalService, EmptyStoreReadsTheRealmDefault) {
  TempDir business, admin;
  auto b = service(business);
  auto r = b->read_server();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, default_business_server());

  auto a = service(admin, "admin");
  r = a->read_server();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, default_admin_server());
}

// Blank input, or a platform alias host with an optional trailing "/" or "/api" or a fragment,
// maps to the client's default. A port, another path, a query, userinfo or a trailing dot keep the
// address as given, after trimming whitespace and trailing slashes. Host case is preserved.
TEST(LocalService, RealmMapping) {
  TempDir dir;
  auto b = service(dir);
  auto a = service(dir, "admin");
  const std::string alias = platform_host_aliases().front();
  // Upper-cased copy used to show that alias matching ignores case.
  const std::string ALIAS = [&] {
    std::string s = alias;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  struct Case {
    std::string input;
    std::string business;  // empty: the business default
    std::string admin;     // empty: the admin default
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"///", "", ""},
      {"https://" + alias, "", ""},
      {"  https://" + alias + "/  ", "", ""},
      {"http://" + ALIAS + "/api/", "", ""},  // any scheme, any case, "/api"
      {"https://" + alias + "/api", "", ""},
      {"https://" + alias + "#x", "", ""},
      {"https://" + alias + ":443", "https://" + alias + ":443", "https://" + alias + ":443"},
      {"https://" + alias + "/app", "https://" + alias + "/app", "https://" + alias + "/app"},
      {"https://" + alias + "/api/v1", "https://" + alias + "/api/v1", "https://" + alias + "/api/v1"},
      {"https://" + alias + "?x=1", "https://" + alias + "?x=1", "https://" + alias + "?x=1"},
      {"https://u@" + alias, "https://u@" + alias, "https://u@" + alias},
      {"https://" + alias + ".", "https://" + alias + ".", "https://" + alias + "."},
      {"  https://Example.com//  ", "https://Example.com", "https://Example.com"},
      {"http://localhost:8080", "http://localhost:8080", "http://localhost:8080"},
      {"not a url", "not a url", "not a url"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b->resolve_configured_server(c.input), c.business.empty() ? default_business_server() : c.business)
        << '"' << c.input << '"';
    EXPECT_EQ(a->resolve_configured_server(c.input), c.admin.empty() ? default_admin_server() : c.admin)
        << '"' << c.input << '"';
  }
  // Every public host maps to this client's own default.
  for (const std::string& h : platform_host_aliases()) {
    EXPECT_EQ(b->resolve_configured_server("https://" + h), default_business_server()) << h;
    EXPECT_EQ(a->resolve_configured_server("https://" + h), default_admin_server()) << h;
  }
}

TEST(LocalService, ChangeServerToANewAddressLogsAndDropsTheSession) {
  TempDir dir;
  // This service only builds the schema and is destroyed at once; the later one reads the seeded
  // session during construction.
  service(dir);  // creates the schema
  auto side = side_door(dir);
  ASSERT_TRUE(side->set_setting("auth.session", session_json("BUSINESS", "ROLE_ENTERPRISE_USER")).ok());

  auto svc = service(dir);
  ASSERT_TRUE(svc->session().has_value());
  EXPECT_EQ(svc->session()->user_name, "zhang");

  auto saved = svc->change_server("https://192.0.2.10:8443");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, "https://192.0.2.10:8443");
  EXPECT_EQ(*svc->read_server(), "https://192.0.2.10:8443");
  EXPECT_EQ(setting(*side, "server.base"), "https://192.0.2.10:8443");
  // The session is stored as an empty string rather than deleted, since setting() would otherwise
  // return "<missing>".
  EXPECT_EQ(setting(*side, "auth.session"), "");
  EXPECT_FALSE(svc->session().has_value());

  auto logs = svc->list_logs(10);
  ASSERT_TRUE(logs.ok()) << logs.error().text();
  ASSERT_EQ(logs->size(), 1u);
  EXPECT_EQ((*logs)[0].action, "server.change");
  EXPECT_EQ((*logs)[0].detail, "服务器地址已更新，请重新登录");
}

// Asking for the server that is already effective writes no log row and leaves both the stored and
// the in-memory session alone.
TEST(LocalService, ChangeServerToTheEffectiveAddressChangesNothing) {
  TempDir dir;
  service(dir);
  auto side = side_door(dir);
  ASSERT_TRUE(side->set_setting("server.base", "https://192.0.2.10").ok());
  const std::string session = session_json("BUSINESS", "ROLE_ENTERPRISE_USER");
  ASSERT_TRUE(side->set_setting("auth.session", session).ok());

  auto svc = service(dir);
  ASSERT_TRUE(svc->session().has_value());
  auto saved = svc->change_server("https://192.0.2.10");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, "https://192.0.2.10");
  EXPECT_EQ(log_count(*side), 0);
  EXPECT_EQ(setting(*side, "auth.session"), session);
  EXPECT_TRUE(svc->session().has_value());
}

// The alias maps to the default, which an empty store already used, so the default is stored but
// no change is logged.
TEST(LocalService, ChangeServerToAPublicHostStoresTheDefault) {
  TempDir dir;
  auto svc = service(dir);
  auto saved = svc->change_server("https://" + platform_host_aliases().front());
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, default_business_server());
  auto side = side_door(dir);
  EXPECT_EQ(setting(*side, "server.base"), default_business_server());
  // The effective server was the default already: nothing to log.
  EXPECT_EQ(log_count(*side), 0);
}

// A stored alias URL reads as the default. Saving the default then rewrites the stored value
// without a log row and without dropping the session.
TEST(LocalService, StoredAliasIsRewrittenWithoutLogOrSessionLoss) {
  TempDir dir;
  service(dir);
  auto side = side_door(dir);
  const std::string alias_url = "https://" + platform_host_aliases().front() + "/api";
  ASSERT_TRUE(side->set_setting("server.base", alias_url).ok());
  const std::string session = session_json("BUSINESS", "ROLE_ENTERPRISE_USER");
  ASSERT_TRUE(side->set_setting("auth.session", session).ok());

  auto svc = service(dir);
  EXPECT_EQ(*svc->read_server(), default_business_server());
  auto saved = svc->change_server(default_business_server());
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(setting(*side, "server.base"), default_business_server());
  EXPECT_EQ(log_count(*side), 0);
  EXPECT_EQ(setting(*side, "auth.session"), session);
  EXPECT_TRUE(svc->session().has_value());
}

// Each address differs from the one before it, so each of the four saves logs one change.
TEST(LocalService, AddressesOutsideTheMappingAreKeptAsTyped) {
  TempDir dir;
  auto svc = service(dir);
  const std::string alias = platform_host_aliases().front();
  for (const std::string& address : {"https://" + alias + ":8443", "https://" + alias + "/app",
                                    "https://" + alias + "?x=1", "https://u@" + alias}) {
    auto saved = svc->change_server(address);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(*saved, address);
    EXPECT_EQ(*svc->read_server(), address);
  }
  auto side = side_door(dir);
  EXPECT_EQ(log_count(*side), 4);
}

// Four threads times twenty iterations gives 80 changes and 80 file.save rows. Every host name is
// unique, so each change differs from the one before and logs. Groups sort as file.save and then
// server.change.
TEST(LocalService, ServerChangesFromManyThreadsAreSerialised) {
  TempDir dir;
  auto svc = service(dir);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(svc->change_server("https://h" + std::to_string(t) + "-" + std::to_string(i) + ".example").ok());
        EXPECT_TRUE(svc->add_log("file.save", "已保存导出文件").ok());
        EXPECT_TRUE(svc->read_server().ok());
      }
    });
  for (auto& th : threads) th.join();
  auto side = side_door(dir);
  auto rows = side->query("SELECT action, COUNT(1) FROM op_logs GROUP BY action ORDER BY action");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(*(*rows)[0].integer(1), 80);  // file.save
  EXPECT_EQ(*(*rows)[1].integer(1), 80);  // server.change: every call named a new server
}

// Reads are answered from memory between changes; a change must still be
// what the very next read gives, on this thread and on any other.
TEST(LocalService, ServerReadAfterAChangeGivesTheNewServer) {
  TempDir dir;
  auto svc = service(dir);
  EXPECT_EQ(*svc->read_server(), default_business_server());
  EXPECT_EQ(*svc->read_server(), default_business_server());
  // The empty address falls back to the default, as in RealmMapping, so the expected value changes
  // to match.
  for (const std::string address : {"https://a.example", "https://b.example:8443", ""}) {
    ASSERT_TRUE(svc->change_server(address).ok());
    const std::string expected = address.empty() ? default_business_server() : address;
    EXPECT_EQ(*svc->read_server(), expected);
    EXPECT_EQ(*svc->read_server(), expected);
  }

  // Readers on other threads while one thread changes the server: after a
  // change has returned, no reader may see the server before it.
  std::atomic<int> published{-1};
  std::atomic<bool> done{false};
  std::atomic<int> stale{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done.load()) {
        const int floor = published.load();
        auto r = svc->read_server();
        if (!r.ok()) {
          // A failed read counts as stale as well, since reads must keep working while changes are
          // in progress.
          ++stale;
          continue;
        }
        const auto dash = r->rfind('-');
        const int seen = dash == std::string::npos ? -1 : std::atoi(r->c_str() + dash + 1);
        if (seen < floor) ++stale;
      }
    });
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(svc->change_server("https://h-" + std::to_string(i)).ok());
    // Published only after change_server has returned, which is the point after which readers must
    // see it.
    published.store(i);
  }
  done.store(true);
  for (auto& th : readers) th.join();
  EXPECT_EQ(stale.load(), 0);

  EXPECT_TRUE(svc->close().ok());
  EXPECT_FALSE(svc->read_server().ok());  // closed: nothing answered from memory
}

// Each case starts with a fresh directory. Rejected sessions are overwritten with an empty string.
// A whitespace-only value yields no session but is left stored as it was.
TEST(LocalService, StoredSessionCheckedAtStart) {
  struct Case {
    const char* name;
    std::string stored;
    std::string app;
    bool kept;
    std::string after;  // the stored value after start
  };
  const std::string business = session_json("BUSINESS", "ROLE_ENTERPRISE_USER");
  const std::string admin = session_json("ADMIN", "ROLE_SUPER_ADMIN");
  const Case cases[] = {
      {"own client", business, "enterprise", true, business},
      {"admin token on business", admin, "enterprise", false, ""},
      {"business token on admin", business, "admin", false, ""},
      {"admin token on admin", admin, "admin", true, admin},
      {"not JSON", "{not json", "enterprise", false, ""},
      {"wrong member type", R"({"accessToken":"a.b.c","expiresAt":"soon"})", "enterprise", false, ""},
      {"JSON array", "[]", "enterprise", false, ""},
      {"no token", "{}", "enterprise", false, ""},
      {"blank", "  \t\n", "enterprise", false, "  \t\n"},
      {"empty", "", "enterprise", false, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    service(dir);
    auto side = side_door(dir);
    ASSERT_TRUE(side->set_setting("auth.session", c.stored).ok());
    auto svc = service(dir, c.app);
    EXPECT_EQ(svc->session().has_value(), c.kept) << c.name;
    EXPECT_EQ(setting(*side, "auth.session"), c.after) << c.name;
  }
}

// "null" and unknown members are accepted. Wrong types fail the parse: a fractional loginAt, a
// string for roles, a number for accessToken, and a top-level string.
TEST(LocalService, ParseAuthSession) {
  auto s = parse_auth_session(session_json("BUSINESS", "ROLE_X"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->client_type, "BUSINESS");
  EXPECT_EQ(s->expires_at, 1767225600000);
  EXPECT_EQ(s->roles, std::vector<std::string>{"ROLE_X"});
  EXPECT_EQ(s->permissions, std::vector<std::string>{"STATION:view"});
  EXPECT_TRUE(parse_auth_session("null").ok());
  EXPECT_TRUE(parse_auth_session(R"({"unknown":1,"avatar":null})").ok());
  EXPECT_FALSE(parse_auth_session(R"({"loginAt":1.5})").ok());
  EXPECT_FALSE(parse_auth_session(R"({"roles":"ROLE_X"})").ok());
  EXPECT_FALSE(parse_auth_session(R"({"accessToken":1})").ok());
  EXPECT_FALSE(parse_auth_session("\"text\"").ok());
}

// The recursive CTE inserts 600 rows with details d1 to d600. Limits outside 1 to 500 (0, -5, 501)
// fall back to 100 rows, and the newest id comes first.
TEST(LocalService, LogLimits) {
  TempDir dir;
  auto svc = service(dir);
  auto empty = svc->list_logs(10);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  auto side = side_door(dir);
  ASSERT_TRUE(side->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                         "INSERT INTO op_logs(action, detail) SELECT 'file.save', 'd' || i FROM n")
                  .ok());
  struct Case {
    int limit;
    std::size_t count;
  };
  for (const Case c : {Case{0, 100}, Case{-5, 100}, Case{501, 100}, Case{500, 500}, Case{1, 1}, Case{100, 100}}) {
    auto logs = svc->list_logs(c.limit);
    ASSERT_TRUE(logs.ok()) << logs.error().text();
    EXPECT_EQ(logs->size(), c.count) << c.limit;
    ASSERT_FALSE(logs->empty());
    EXPECT_EQ(logs->front().id, 600) << "newest first";
    EXPECT_EQ(logs->front().detail, "d600");
  }
}

TEST(LocalService, AddLogAndLocalTimes) {
  // The guard restores TZ afterwards, because the fixed offset set here would otherwise leak into
  // later tests.
  EnvGuard tz("TZ");
  ::setenv("TZ", "CST-8", 1);  // UTC+8 without daylight saving
  ::tzset();

  TempDir dir;
  auto svc = service(dir);
  auto first = svc->add_log("file.save", "已保存导出文件");
  ASSERT_TRUE(first.ok()) << first.error().text();
  // Ids start at 1 in a fresh store; an empty detail is accepted.
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->action, "file.save");
  EXPECT_EQ(first->detail, "已保存导出文件");
  EXPECT_THAT(first->created_at, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  auto second = svc->add_log("server.change", "");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->id, 2);

  auto side = side_door(dir);
  // Rewrites the stored time directly; with the UTC+8 zone above, 06:07:09 must list as 14:07:09.
  ASSERT_TRUE(side->exec("UPDATE op_logs SET created_at = '2026-03-05 06:07:09' WHERE id = 1").ok());
  auto logs = svc->list_logs(10);
  ASSERT_TRUE(logs.ok());
  ASSERT_EQ(logs->size(), 2u);
  EXPECT_EQ((*logs)[1].id, 1);
  EXPECT_EQ((*logs)[1].created_at, "2026-03-05 14:07:09");  // stored UTC, read as local time
}

// One created_at value that cannot be parsed fails the whole listing, with an error prefixed by
// the operation name.
TEST(LocalService, UnreadableLogRowEndsTheListing) {
  TempDir dir;
  auto svc = service(dir);
  ASSERT_TRUE(svc->add_log("file.save", "x").ok());
  auto side = side_door(dir);
  ASSERT_TRUE(side->exec("UPDATE op_logs SET created_at = 'not a time'").ok());
  auto logs = svc->list_logs(10);
  ASSERT_FALSE(logs.ok());
  EXPECT_EQ(logs.error().text().rfind("appcore: scan op_log: ", 0), 0u) << logs.error().text();
}

TEST(LocalService, StoreThatCannotOpenIsReportedByStoreBackedOperations) {
  TempDir dir;
  // A regular file where a directory is expected makes creating the data directory beneath it
  // fail.
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  auto svc = make_local_service("enterprise", "0.2.118",
                             Options{(blocker / "corvaneop" / "enterprise").string(), (dir.path() / "no-tty").string()});
  const std::string prefix = "appcore: open local db: storage: create data dir: ";
  // store_error() converts to true when it holds an error; the other tests check .ok() on it.
  ASSERT_TRUE(svc->store_error());
  EXPECT_EQ(svc->store_error().text().rfind(prefix, 0), 0u) << svc->store_error().text();

  // Every store-backed call returns the same error text as store_error(). Info and serial ports do
  // not need the store and still work, and close succeeds.
  EXPECT_EQ(svc->read_server().error().text(), svc->store_error().text());
  EXPECT_EQ(svc->change_server("https://example.com").error().text(), svc->store_error().text());
  EXPECT_EQ(svc->add_log("a", "b").error().text(), svc->store_error().text());
  EXPECT_EQ(svc->list_logs(1).error().text(), svc->store_error().text());
  EXPECT_EQ(svc->get_info().name, "Corvane运维平台 · 企业端");
  auto ports = svc->list_serial_ports();
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  EXPECT_TRUE(ports->empty());
  EXPECT_TRUE(svc->close().ok());
}

// With neither variable set, the data dir is empty and db_file is the bare name. No file is
// created in the working directory.
TEST(LocalService, UnknownConfigDirectoryLeavesTheDataDirEmpty) {
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  auto svc = make_local_service("enterprise", "0.2.118");
  EXPECT_EQ(svc->get_info().data_dir, "");
  EXPECT_EQ(svc->get_info().db_file, "local.db");
  EXPECT_EQ(svc->store_error().text(),
            "appcore: open local db: storage: locate user config dir: neither $XDG_CONFIG_HOME nor $HOME are defined");
  EXPECT_FALSE(fs::exists("local.db"));
}

TEST(LocalService, PerUserDataDirectory) {
  EnvGuard xdg("XDG_CONFIG_HOME");
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1);
  auto svc = make_local_service("enterprise", "0.2.118");
  EXPECT_TRUE(svc->store_error().ok()) << svc->store_error().text();
  // The default data directory is a fixed subdirectory of $XDG_CONFIG_HOME, followed by the app
  // name.
  EXPECT_EQ(svc->get_info().data_dir, (dir.path() / "corvaneop" / "enterprise").string());
  EXPECT_TRUE(fs::exists(dir.path() / "corvaneop" / "enterprise" / "local.db"));
  EXPECT_TRUE(svc->close().ok());
  // After close, store-backed reads fail.
  EXPECT_FALSE(svc->read_server().ok());  // closed
}

TEST(LocalService, NoSerialPortsIsAnEmptyList) {
  TempDir dir;
  // A tty entry with no driver is not listed as a serial port.
  fs::create_directories(dir.path() / "tty" / "tty0");  // a virtual console, no driver
  auto svc = make_local_service("enterprise", "0.2.118", Options{dir.str(), (dir.path() / "tty").string()});
  auto ports = svc->list_serial_ports();
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  EXPECT_TRUE(ports->empty());
}

}  // namespace
}  // namespace appcore
