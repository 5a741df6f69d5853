#include "appcore/local_service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace appcore {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "appcore-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
    ::tzset();
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string b64url(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

std::string session_json(const std::string& client_type, const std::string& role) {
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
  auto db = storage::Open(dir.str(), "local.db", Migrations());
  EXPECT_TRUE(db.ok()) << db.error().text();
  return db.ok() ? std::move(*db) : nullptr;
}

std::string setting(storage::DB& db, const std::string& key) {
  auto s = db.GetSetting(key);
  EXPECT_TRUE(s.ok()) << s.error().text();
  if (!s.ok() || !s->found) return "<missing>";
  return s->value;
}

std::int64_t log_count(storage::DB& db) {
  auto rows = db.query("SELECT COUNT(1) FROM op_logs");
  EXPECT_TRUE(rows.ok()) << rows.error().text();
  return rows.ok() ? *rows->front().integer(0) : -1;
}

std::shared_ptr<LocalService> service(const TempDir& dir, std::string_view app = "enterprise") {
  return NewLocalService(app, "0.2.118", Options{dir.str(), (dir.path() / "no-tty").string()});
}

TEST(BuildSettings, AreUsable) {
  EXPECT_THAT(DefaultBusinessServer(), MatchesRegex("https://[^/:]+"));
  EXPECT_THAT(DefaultAdminServer(), MatchesRegex("https://[^/:]+"));
  ASSERT_FALSE(PlatformHostAliases().empty());
  for (const auto& a : PlatformHostAliases()) EXPECT_THAT(a, MatchesRegex("[a-z0-9.-]+"));
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_STREQ(BuildPlatform(), "linux/amd64");
#endif
}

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
    const AppInfo info = svc->GetInfo();
    EXPECT_EQ(info.Name, c.title);
    EXPECT_EQ(info.Role, c.app);
    EXPECT_EQ(info.Version, "0.2.118");
    EXPECT_EQ(info.Platform, BuildPlatform());
    EXPECT_EQ(info.DataDir, dir.str());
    EXPECT_EQ(info.DBFile, (dir.path() / "local.db").string());
    EXPECT_EQ(svc->ClientType(), c.client_type);
    EXPECT_TRUE(svc->StoreError().ok()) << svc->StoreError().text();
  }
}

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

TEST(LocalService, EmptyStoreReadsTheRealmDefault) {
  TempDir business, admin;
  auto b = service(business);
  auto r = b->ReadServer();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, DefaultBusinessServer());

  auto a = service(admin, "admin");
  r = a->ReadServer();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, DefaultAdminServer());
}

TEST(LocalService, RealmMapping) {
  TempDir dir;
  auto b = service(dir);
  auto a = service(dir, "admin");
  const std::string alias = PlatformHostAliases().front();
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
    EXPECT_EQ(b->ResolveConfiguredServer(c.input), c.business.empty() ? DefaultBusinessServer() : c.business)
        << '"' << c.input << '"';
    EXPECT_EQ(a->ResolveConfiguredServer(c.input), c.admin.empty() ? DefaultAdminServer() : c.admin)
        << '"' << c.input << '"';
  }
  // Every public host maps to this client's own default.
  for (const std::string& h : PlatformHostAliases()) {
    EXPECT_EQ(b->ResolveConfiguredServer("https://" + h), DefaultBusinessServer()) << h;
    EXPECT_EQ(a->ResolveConfiguredServer("https://" + h), DefaultAdminServer()) << h;
  }
}

TEST(LocalService, ChangeServerToANewAddressLogsAndDropsTheSession) {
  TempDir dir;
  service(dir);  // creates the schema
  auto side = side_door(dir);
  ASSERT_TRUE(side->SetSetting("auth.session", session_json("BUSINESS", "ROLE_ENTERPRISE_USER")).ok());

  auto svc = service(dir);
  ASSERT_TRUE(svc->Session().has_value());
  EXPECT_EQ(svc->Session()->UserName, "zhang");

  auto saved = svc->ChangeServer("https://192.0.2.10:8443");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, "https://192.0.2.10:8443");
  EXPECT_EQ(*svc->ReadServer(), "https://192.0.2.10:8443");
  EXPECT_EQ(setting(*side, "server.base"), "https://192.0.2.10:8443");
  EXPECT_EQ(setting(*side, "auth.session"), "");
  EXPECT_FALSE(svc->Session().has_value());

  auto logs = svc->ListLogs(10);
  ASSERT_TRUE(logs.ok()) << logs.error().text();
  ASSERT_EQ(logs->size(), 1u);
  EXPECT_EQ((*logs)[0].Action, "server.change");
  EXPECT_EQ((*logs)[0].Detail, "服务器地址已更新，请重新登录");
}

TEST(LocalService, ChangeServerToTheEffectiveAddressChangesNothing) {
  TempDir dir;
  service(dir);
  auto side = side_door(dir);
  ASSERT_TRUE(side->SetSetting("server.base", "https://192.0.2.10").ok());
  const std::string session = session_json("BUSINESS", "ROLE_ENTERPRISE_USER");
  ASSERT_TRUE(side->SetSetting("auth.session", session).ok());

  auto svc = service(dir);
  ASSERT_TRUE(svc->Session().has_value());
  auto saved = svc->ChangeServer("https://192.0.2.10");
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, "https://192.0.2.10");
  EXPECT_EQ(log_count(*side), 0);
  EXPECT_EQ(setting(*side, "auth.session"), session);
  EXPECT_TRUE(svc->Session().has_value());
}

TEST(LocalService, ChangeServerToAPublicHostStoresTheDefault) {
  TempDir dir;
  auto svc = service(dir);
  auto saved = svc->ChangeServer("https://" + PlatformHostAliases().front());
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(*saved, DefaultBusinessServer());
  auto side = side_door(dir);
  EXPECT_EQ(setting(*side, "server.base"), DefaultBusinessServer());
  // The effective server was the default already: nothing to log.
  EXPECT_EQ(log_count(*side), 0);
}

TEST(LocalService, StoredAliasIsRewrittenWithoutLogOrSessionLoss) {
  TempDir dir;
  service(dir);
  auto side = side_door(dir);
  const std::string alias_url = "https://" + PlatformHostAliases().front() + "/api";
  ASSERT_TRUE(side->SetSetting("server.base", alias_url).ok());
  const std::string session = session_json("BUSINESS", "ROLE_ENTERPRISE_USER");
  ASSERT_TRUE(side->SetSetting("auth.session", session).ok());

  auto svc = service(dir);
  EXPECT_EQ(*svc->ReadServer(), DefaultBusinessServer());
  auto saved = svc->ChangeServer(DefaultBusinessServer());
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(setting(*side, "server.base"), DefaultBusinessServer());
  EXPECT_EQ(log_count(*side), 0);
  EXPECT_EQ(setting(*side, "auth.session"), session);
  EXPECT_TRUE(svc->Session().has_value());
}

TEST(LocalService, AddressesOutsideTheMappingAreKeptAsTyped) {
  TempDir dir;
  auto svc = service(dir);
  const std::string alias = PlatformHostAliases().front();
  for (const std::string& address : {"https://" + alias + ":8443", "https://" + alias + "/app",
                                    "https://" + alias + "?x=1", "https://u@" + alias}) {
    auto saved = svc->ChangeServer(address);
    ASSERT_TRUE(saved.ok()) << saved.error().text();
    EXPECT_EQ(*saved, address);
    EXPECT_EQ(*svc->ReadServer(), address);
  }
  auto side = side_door(dir);
  EXPECT_EQ(log_count(*side), 4);
}

TEST(LocalService, ServerChangesFromManyThreadsAreSerialised) {
  TempDir dir;
  auto svc = service(dir);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(svc->ChangeServer("https://h" + std::to_string(t) + "-" + std::to_string(i) + ".example").ok());
        EXPECT_TRUE(svc->AddLog("file.save", "已保存导出文件").ok());
        EXPECT_TRUE(svc->ReadServer().ok());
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
    ASSERT_TRUE(side->SetSetting("auth.session", c.stored).ok());
    auto svc = service(dir, c.app);
    EXPECT_EQ(svc->Session().has_value(), c.kept) << c.name;
    EXPECT_EQ(setting(*side, "auth.session"), c.after) << c.name;
  }
}

TEST(LocalService, ParseAuthSession) {
  auto s = ParseAuthSession(session_json("BUSINESS", "ROLE_X"));
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(s->ClientType, "BUSINESS");
  EXPECT_EQ(s->ExpiresAt, 1767225600000);
  EXPECT_EQ(s->Roles, std::vector<std::string>{"ROLE_X"});
  EXPECT_EQ(s->Permissions, std::vector<std::string>{"STATION:view"});
  EXPECT_TRUE(ParseAuthSession("null").ok());
  EXPECT_TRUE(ParseAuthSession(R"({"unknown":1,"avatar":null})").ok());
  EXPECT_FALSE(ParseAuthSession(R"({"loginAt":1.5})").ok());
  EXPECT_FALSE(ParseAuthSession(R"({"roles":"ROLE_X"})").ok());
  EXPECT_FALSE(ParseAuthSession(R"({"accessToken":1})").ok());
  EXPECT_FALSE(ParseAuthSession("\"text\"").ok());
}

TEST(LocalService, LogLimits) {
  TempDir dir;
  auto svc = service(dir);
  auto empty = svc->ListLogs(10);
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
    auto logs = svc->ListLogs(c.limit);
    ASSERT_TRUE(logs.ok()) << logs.error().text();
    EXPECT_EQ(logs->size(), c.count) << c.limit;
    ASSERT_FALSE(logs->empty());
    EXPECT_EQ(logs->front().ID, 600) << "newest first";
    EXPECT_EQ(logs->front().Detail, "d600");
  }
}

TEST(LocalService, AddLogAndLocalTimes) {
  EnvGuard tz("TZ");
  ::setenv("TZ", "CST-8", 1);  // UTC+8 without daylight saving
  ::tzset();

  TempDir dir;
  auto svc = service(dir);
  auto first = svc->AddLog("file.save", "已保存导出文件");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ(first->ID, 1);
  EXPECT_EQ(first->Action, "file.save");
  EXPECT_EQ(first->Detail, "已保存导出文件");
  EXPECT_THAT(first->CreatedAt, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  auto second = svc->AddLog("server.change", "");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->ID, 2);

  auto side = side_door(dir);
  ASSERT_TRUE(side->exec("UPDATE op_logs SET created_at = '2026-03-05 06:07:09' WHERE id = 1").ok());
  auto logs = svc->ListLogs(10);
  ASSERT_TRUE(logs.ok());
  ASSERT_EQ(logs->size(), 2u);
  EXPECT_EQ((*logs)[1].ID, 1);
  EXPECT_EQ((*logs)[1].CreatedAt, "2026-03-05 14:07:09");  // stored UTC, read as local time
}

TEST(LocalService, UnreadableLogRowEndsTheListing) {
  TempDir dir;
  auto svc = service(dir);
  ASSERT_TRUE(svc->AddLog("file.save", "x").ok());
  auto side = side_door(dir);
  ASSERT_TRUE(side->exec("UPDATE op_logs SET created_at = 'not a time'").ok());
  auto logs = svc->ListLogs(10);
  ASSERT_FALSE(logs.ok());
  EXPECT_EQ(logs.error().text().rfind("appcore: scan op_log: ", 0), 0u) << logs.error().text();
}

TEST(LocalService, StoreThatCannotOpenIsReportedByStoreBackedOperations) {
  TempDir dir;
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  auto svc = NewLocalService("enterprise", "0.2.118",
                             Options{(blocker / "corvaneop" / "enterprise").string(), (dir.path() / "no-tty").string()});
  const std::string prefix = "appcore: open local db: storage: create data dir: ";
  ASSERT_TRUE(svc->StoreError());
  EXPECT_EQ(svc->StoreError().text().rfind(prefix, 0), 0u) << svc->StoreError().text();

  EXPECT_EQ(svc->ReadServer().error().text(), svc->StoreError().text());
  EXPECT_EQ(svc->ChangeServer("https://example.com").error().text(), svc->StoreError().text());
  EXPECT_EQ(svc->AddLog("a", "b").error().text(), svc->StoreError().text());
  EXPECT_EQ(svc->ListLogs(1).error().text(), svc->StoreError().text());
  EXPECT_EQ(svc->GetInfo().Name, "Corvane运维平台 · 企业端");
  auto ports = svc->ListSerialPorts();
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  EXPECT_TRUE(ports->empty());
  EXPECT_TRUE(svc->Close().ok());
}

TEST(LocalService, UnknownConfigDirectoryLeavesTheDataDirEmpty) {
  EnvGuard xdg("XDG_CONFIG_HOME"), home("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  auto svc = NewLocalService("enterprise", "0.2.118");
  EXPECT_EQ(svc->GetInfo().DataDir, "");
  EXPECT_EQ(svc->GetInfo().DBFile, "local.db");
  EXPECT_EQ(svc->StoreError().text(),
            "appcore: open local db: storage: locate user config dir: neither $XDG_CONFIG_HOME nor $HOME are defined");
  EXPECT_FALSE(fs::exists("local.db"));
}

TEST(LocalService, PerUserDataDirectory) {
  EnvGuard xdg("XDG_CONFIG_HOME");
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.str().c_str(), 1);
  auto svc = NewLocalService("enterprise", "0.2.118");
  EXPECT_TRUE(svc->StoreError().ok()) << svc->StoreError().text();
  EXPECT_EQ(svc->GetInfo().DataDir, (dir.path() / "corvaneop" / "enterprise").string());
  EXPECT_TRUE(fs::exists(dir.path() / "corvaneop" / "enterprise" / "local.db"));
  EXPECT_TRUE(svc->Close().ok());
  EXPECT_FALSE(svc->ReadServer().ok());  // closed
}

TEST(LocalService, NoSerialPortsIsAnEmptyList) {
  TempDir dir;
  fs::create_directories(dir.path() / "tty" / "tty0");  // a virtual console, no driver
  auto svc = NewLocalService("enterprise", "0.2.118", Options{dir.str(), (dir.path() / "tty").string()});
  auto ports = svc->ListSerialPorts();
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  EXPECT_TRUE(ports->empty());
}

}  // namespace
}  // namespace appcore
