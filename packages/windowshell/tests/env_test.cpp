/*
 * Tests read_env, which turns a map of environment variables into settings or an error, and
 * default_download_dir. Mode comes from CORVANE_SHELL when it is set and non-empty. Otherwise it
 * comes from a non-empty DISPLAY or WAYLAND_DISPLAY, together with WebKitGTK being built in.
 * CORVANE_LISTEN must be a loopback address with an explicit port, and CORVANE_SAVE_TO,
 * CORVANE_OPEN_URL, CORVANE_LOG and CORVANE_IO_THREADS are each checked for their own accepted
 * forms. Refusals carry messages that start with the variable name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal.hpp"
#include "nethttp/threads.hpp"
#include "support.hpp"

using windowshell::detail::default_download_dir;
using windowshell::detail::Mode;
using windowshell::detail::read_env;

TEST(Env, ModeChoice) {
  struct Case {
    std::map<std::string, std::string> vars;
    bool have_webkit;
    Mode mode;
  };
  // An empty CORVANE_SHELL counts as unset. A display without WebKitGTK falls back to browser
  // rather than failing; only an explicit webkit without WebKitGTK is an error.
  const std::vector<Case> cases = {
      {{}, true, Mode::browser},
      {{{"DISPLAY", ":1"}}, true, Mode::webkit},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true, Mode::webkit},
      {{{"DISPLAY", ""}}, true, Mode::browser},
      {{{"DISPLAY", ":1"}}, false, Mode::browser},
      {{{"DISPLAY", ":1"}, {"CORVANE_SHELL", "browser"}}, true, Mode::browser},
      {{{"CORVANE_SHELL", "webkit"}}, true, Mode::webkit},
      {{{"CORVANE_SHELL", ""}, {"DISPLAY", ":0"}}, true, Mode::webkit},
  };
  for (const auto& c : cases) {
    // The second argument says whether this build has a WebKitGTK window.
    auto env = read_env(wstest::env_map(c.vars), c.have_webkit);
    ASSERT_TRUE(env.ok()) << env.error().text();
    EXPECT_EQ(env->mode, c.mode);
  }
  auto no_window = read_env(wstest::env_map({{"CORVANE_SHELL", "webkit"}}), false);
  ASSERT_FALSE(no_window.ok());
  EXPECT_EQ(no_window.error().text(), "windowshell: CORVANE_SHELL=webkit, but this build has no WebKitGTK window");
  auto unknown = read_env(wstest::env_map({{"CORVANE_SHELL", "gtk"}}), true);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "windowshell: CORVANE_SHELL must be webkit or browser, not \"gtk\"");
}

TEST(Env, ListenAddress) {
  struct Case {
    std::string value;
    bool ok;
    std::string host;
    unsigned short port;
  };
  const std::vector<Case> cases = {
      {"", true, "127.0.0.1", 0},
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"127.0.0.2:65535", true, "127.0.0.2", 65535},
      {"[::1]:9000", true, "::1", 9000},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {":8080", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {"0.0.0.0:8080", false, "", 0},
      {"192.168.1.2:8080", false, "", 0},
      {"localhost:8080", false, "", 0},
      {"[::1:80", false, "", 0},
  };
  for (const auto& c : cases) {
    auto env = read_env(wstest::env_map({{"CORVANE_LISTEN", c.value}}), false);
    EXPECT_EQ(env.ok(), c.ok) << c.value;
    // Fields are compared only when both sides agree the value is valid; a mismatch in ok is
    // already reported above.
    if (env.ok() && c.ok) {
      EXPECT_EQ(env->listen_host, c.host) << c.value;
      EXPECT_EQ(env->listen_port, c.port) << c.value;
    } else if (!env.ok()) {
      // A failure only has to start with the CORVANE_LISTEN prefix; the rest of the message is not
      // checked here.
      EXPECT_EQ(env.error().text().rfind("windowshell: CORVANE_LISTEN", 0), 0u) << env.error().text();
    }
  }
}

TEST(Env, SaveAndOpenSettings) {
  // A log: value sets open_url_log to the path after the prefix.
  auto env = read_env(wstest::env_map({{"CORVANE_SAVE_TO", "cancel"}, {"CORVANE_OPEN_URL", "log:/tmp/urls.txt"}}), false);
  ASSERT_TRUE(env.ok());
  EXPECT_TRUE(env->save.cancel);
  EXPECT_EQ(env->open_url_log, "/tmp/urls.txt");

  // Repeated trailing slashes are stripped, and an explicit directory is not marked for creation.
  env = read_env(wstest::env_map({{"CORVANE_SAVE_TO", "/srv/out//"}, {"HOME", "/home/u"}}), false);
  ASSERT_TRUE(env.ok());
  EXPECT_FALSE(env->save.cancel);
  EXPECT_EQ(env->save.directory, "/srv/out");
  EXPECT_FALSE(env->save.create);
  EXPECT_EQ(env->open_url_log, "");

  // With no CORVANE_SAVE_TO and no user-dirs file, the directory is HOME/Downloads and is marked
  // for creation.
  env = read_env(wstest::env_map({{"HOME", "/home/nobody-here"}}), false);
  ASSERT_TRUE(env.ok());
  EXPECT_EQ(env->save.directory, "/home/nobody-here/Downloads");
  EXPECT_TRUE(env->save.create);

  // Only log:FILE with a non-empty FILE is accepted.
  for (const char* bad : {"log:", "xdg", "file:/tmp/x"}) {
    auto e = read_env(wstest::env_map({{"CORVANE_OPEN_URL", bad}}), false);
    ASSERT_FALSE(e.ok()) << bad;
    EXPECT_EQ(e.error().text(), std::string("windowshell: CORVANE_OPEN_URL must be log:FILE, not \"") + bad + "\"");
  }
}

TEST(Env, LogLevel) {
  using errs::log::level;
  // An unset value means info. Names match case-sensitively, so DEBUG fails.
  const std::pair<const char*, level> cases[] = {
      {nullptr, level::info}, {"debug", level::debug}, {"info", level::info},
      {"warn", level::warn},  {"error", level::error}, {"off", level::off},
  };
  for (const auto& [value, expected] : cases) {
    std::map<std::string, std::string> vars;
    if (value) vars["CORVANE_LOG"] = value;
    auto env = read_env(wstest::env_map(vars), false);
    ASSERT_TRUE(env.ok()) << (value ? value : "unset");
    EXPECT_EQ(env->log_level, expected) << (value ? value : "unset");
  }
  for (const char* bad : {"DEBUG", "verbose", "2"}) {
    auto e = read_env(wstest::env_map({{"CORVANE_LOG", bad}}), false);
    ASSERT_FALSE(e.ok()) << bad;
    EXPECT_EQ(e.error().text(),
              std::string("windowshell: CORVANE_LOG must be debug, info, warn, error or off, not \"") + bad + "\"");
  }
}

TEST(Env, IoThreads) {
  // Unset or empty falls back to default_io_threads(), which is at least 2. Values must be plain
  // decimal from 1 to 64, with no sign or spaces.
  const std::pair<const char*, std::size_t> cases[] = {
      {nullptr, nethttp::default_io_threads()}, {"", nethttp::default_io_threads()}, {"1", 1}, {"4", 4}, {"64", 64},
  };
  for (const auto& [value, expected] : cases) {
    std::map<std::string, std::string> vars;
    if (value) vars["CORVANE_IO_THREADS"] = value;
    auto env = read_env(wstest::env_map(vars), false);
    ASSERT_TRUE(env.ok()) << (value ? value : "unset");
    EXPECT_EQ(env->io_threads, expected) << (value ? value : "unset");
  }
  EXPECT_GE(nethttp::default_io_threads(), 2u);
  for (const char* bad : {"0", "65", "-1", "2x", " 2", "1000"}) {
    auto e = read_env(wstest::env_map({{"CORVANE_IO_THREADS", bad}}), false);
    ASSERT_FALSE(e.ok()) << bad;
    EXPECT_EQ(e.error().text(),
              std::string("windowshell: CORVANE_IO_THREADS must be a number from 1 to 64, not \"") + bad + "\"");
  }
}

TEST(Env, DownloadDirectoryFromUserDirs) {
  const auto home = wstest::temp_dir();
  const auto config = home + "/cfg";
  std::filesystem::create_directories(config);
  // Rewrites user-dirs.dirs in the XDG_CONFIG_HOME directory before each lookup.
  auto write = [&](const std::string& text) { std::ofstream(config + "/user-dirs.dirs") << text; };

  // Comment lines and other keys are skipped, and $HOME expands to the given HOME.
  write("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
  EXPECT_EQ(default_download_dir(wstest::env_map({{"HOME", home}, {"XDG_CONFIG_HOME", config}})), home + "/Dl");

  // An absolute path is taken as it is, minus its trailing slash.
  write("XDG_DOWNLOAD_DIR=\"/data/downloads/\"\n");
  EXPECT_EQ(default_download_dir(wstest::env_map({{"HOME", home}, {"XDG_CONFIG_HOME", config}})), "/data/downloads");

  // A commented line is ignored and a relative value is refused, which leaves the HOME/Downloads
  // default.
  write("#XDG_DOWNLOAD_DIR=\"/nope\"\nXDG_DOWNLOAD_DIR=\"relative/dir\"\n");
  EXPECT_EQ(default_download_dir(wstest::env_map({{"HOME", home}, {"XDG_CONFIG_HOME", config}})), home + "/Downloads");

  // ~/.config when XDG_CONFIG_HOME is unset or not absolute.
  std::filesystem::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  EXPECT_EQ(default_download_dir(wstest::env_map({{"HOME", home}})), home + "/Fetched");
  // A relative XDG_CONFIG_HOME is ignored just like an unset one.
  EXPECT_EQ(default_download_dir(wstest::env_map({{"HOME", home}, {"XDG_CONFIG_HOME", "cfg"}})), home + "/Fetched");
  std::filesystem::remove_all(home);
}
