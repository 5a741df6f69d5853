/*
 * Tests the desktop helpers for saving files and opening URLs. resolve_save_target joins a chosen
 * directory with a file name. It refuses names that are empty, dot entries, contain a slash or
 * contain a NUL byte, and turns a cancelled target into kSaveDialogCancelled. In browser mode,
 * Application::save_file_dialog takes its directory from CORVANE_SAVE_TO or the XDG download
 * directory. open_url either appends URLs to a log file named by CORVANE_OPEN_URL or starts
 * xdg-open from PATH; the tests check that it does not wait, passes the URL as one argument, keeps
 * a descriptor lacking close-on-exec out of the child and leaves no zombie.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <filesystem>
#include <fstream>

#include "internal.hpp"
#include "support.hpp"

using windowshell::detail::open_url_with;
using windowshell::detail::resolve_save_target;
using windowshell::detail::SaveTarget;

namespace {

// Reads the whole file into a string. A missing file yields an empty string because the stream
// just fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the application's save "dialog" to completion.
errs::Result<std::string> save_with(windowshell::Application& app, const std::string& name) {
  // A private io_context runs the coroutine on this thread. run() returns once the task and its
  // handlers finish, so out is filled by then.
  boost::asio::io_context io;
  std::optional<errs::Result<std::string>> out;
  windowshell::SaveDialogOptions options;
  options.default_filename = name;
  auto task = [&]() -> nethttp::Task<void> {
    auto r = co_await app.save_file_dialog(options);
    out.emplace(std::move(r));
  };
  // The completion handler rethrows any exception from the task, so a failure shows up in the test
  // instead of leaving out empty.
  boost::asio::co_spawn(io, task(), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
  return std::move(*out);
}

// Children of this process that still exist (running or not yet reaped).
int live_children() {
  // Scans /proc for all-digit entries, each a process, and counts those whose parent id equals
  // this process.
  int count = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in stat sits in parentheses and may itself contain spaces or ')', so
    // parsing starts after the last ')'. The next two fields are the state and the parent pid.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // close + 2 skips the ')' and the space after it.
    std::istringstream rest(stat.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me) ++count;
  }
  return count;
}

}  // namespace

TEST(Save, TargetRules) {
  // The fields are given in the order cancel, directory, create, as the later cases show.
  SaveTarget dir{false, "/srv/out", false};
  auto r = resolve_save_target(dir, "report.xlsx");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "/srv/out/report.xlsx");
  // Joining with the root directory gives "/a.txt", not "//a.txt".
  r = resolve_save_target(SaveTarget{false, "/", false}, "a.txt");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "/a.txt");
  // A name only has to be a single path component: leading dots, spaces and non-ASCII text are
  // accepted.
  r = resolve_save_target(dir, "..hidden name 中文.pdf");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "/srv/out/..hidden name 中文.pdf");

  // Each of these would name something other than a plain file in dir. The NUL case is built with
  // an explicit length of 3 so the byte stays in the string.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                std::string("/etc/passwd"), std::string("../x"), std::string("a\0b", 3)}) {
    auto e = resolve_save_target(dir, bad);
    ASSERT_FALSE(e.ok()) << bad;
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix, ignoring the quoted
    // name after it.
    EXPECT_EQ(e.error().text().rfind("windowshell: save: invalid file name", 0), 0u);
  }
  auto cancelled = resolve_save_target(SaveTarget{true, "", false}, "a.txt");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_TRUE(cancelled.error().is(windowshell::kSaveDialogCancelled));
  // A default SaveTarget has an empty directory and is refused as well.
  EXPECT_FALSE(resolve_save_target(SaveTarget{}, "a.txt").ok());
}

TEST(Save, DefaultDownloadDirectoryIsMadeWhenMissing) {
  const auto home = wstest::temp_dir();
  // With create set to true, resolve_save_target makes the missing Downloads directory.
  SaveTarget target{false, home + "/Downloads", true};
  auto r = resolve_save_target(target, "x.csv");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, home + "/Downloads/x.csv");
  EXPECT_TRUE(std::filesystem::is_directory(home + "/Downloads"));
  std::filesystem::remove_all(home);
}

TEST(Save, BrowserModeFollowsCorvaneSaveTo) {
  const auto dir = wstest::temp_dir();
  struct Case {
    std::optional<std::string> save_to;
    std::string name;
    std::string want;  // path, or "!" + error text
  };
  // A trailing slash on CORVANE_SAVE_TO is dropped and "cancel" cancels. An unset value falls back
  // to the XDG download directory under HOME, which gets created.
  const std::vector<Case> cases = {
      {dir, "报表.xlsx", dir + "/报表.xlsx"},
      {dir + "/", "a.pdf", dir + "/a.pdf"},
      {"cancel", "a.pdf", std::string("!") + windowshell::kSaveDialogCancelled},
      {dir, "..", "!windowshell: save: invalid file name \"..\""},
      {dir, "sub/a.pdf", "!windowshell: save: invalid file name \"sub/a.pdf\""},
      {std::nullopt, "b.txt", dir + "/home/Dl/b.txt"},
  };
  std::filesystem::create_directories(dir + "/home/.config");
  // $HOME in user-dirs.dirs expands to the HOME set below, giving dir/home/Dl.
  std::ofstream(dir + "/home/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n";
  for (const auto& c : cases) {
    // ScopedEnv lives for one iteration, and nullopt entries unset a variable. Unsetting
    // XDG_CONFIG_HOME makes the lookup read HOME/.config.
    wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"},
                           {"CORVANE_SAVE_TO", c.save_to},
                           {"HOME", dir + "/home"},
                           {"XDG_CONFIG_HOME", std::nullopt}});
    auto app = windowshell::Application::create({});
    ASSERT_TRUE(app.ok()) << app.error().text();
    auto got = save_with(**app, c.name);
    // A want that starts with '!' holds the expected error text after that mark.
    if (c.want.front() == '!') {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().text(), c.want.substr(1));
    } else {
      ASSERT_TRUE(got.ok()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/home/Dl"));
  std::filesystem::remove_all(dir);
}

TEST(OpenUrl, LogModeAppendsLines) {
  const auto dir = wstest::temp_dir();
  const auto log = dir + "/urls.txt";
  wstest::ScopedEnv env({{"CORVANE_SHELL", "browser"}, {"CORVANE_OPEN_URL", "log:" + log}});
  auto app = windowshell::Application::create({});
  ASSERT_TRUE(app.ok()) << app.error().text();
  // The log gets each accepted URL on its own line, byte for byte.
  EXPECT_TRUE((*app)->open_url("https://example.com/a?b=1#c").ok());
  EXPECT_TRUE((*app)->open_url("http://localhost:8080/中文").ok());
  EXPECT_EQ(read_file(log), "https://example.com/a?b=1#c\nhttp://localhost:8080/中文\n");

  // Refused: empty text, option-like text, relative paths, text without a scheme, embedded
  // newlines and a scheme starting with a digit. The log is left untouched, so a newline cannot
  // add a second line.
  for (const std::string bad : {"", "-h", "/relative", "no scheme", "https://x/\nhttps://forged/", "1http://x"}) {
    auto e = (*app)->open_url(bad);
    EXPECT_FALSE(e.ok()) << bad;
  }
  EXPECT_EQ(read_file(log), "https://example.com/a?b=1#c\nhttp://localhost:8080/中文\n");

  // An empty first argument to open_url_with selects xdg-open, and a path selects the log. A log
  // in a missing directory gives an error prefixed with that path.
  auto unwritable = open_url_with(dir + "/missing/urls.txt", "https://example.com/");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.text().rfind("windowshell: open url: log " + dir + "/missing/urls.txt: ", 0), 0u);
  std::filesystem::remove_all(dir);
}

TEST(OpenUrl, DefaultStartsXdgOpenWithoutWaitingAndReapsIt) {
  const auto dir = wstest::temp_dir();
  const auto opener = dir + "/xdg-open";
  // Records its arguments and whether our sockets leaked into it, then lingers.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s|%s|' \"$#\" \"$1\" > " << dir << "/args.tmp\n"
                        << "echo \" $(ls /proc/$$/fd | tr '\\n' ' ')\" >> " << dir << "/args.tmp\n"
                        << "mv " << dir << "/args.tmp " << dir << "/args\nsleep 0.3\n";
  // The script must be executable to be found and run from PATH.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  // Putting dir first makes this script the xdg-open that is found.
  wstest::ScopedEnv env({{"PATH", dir + ":" + (path ? path : "/usr/bin:/bin")}});
  // Starting from zero children lets the final check prove the opener was reaped.
  ASSERT_EQ(live_children(), 0);
  // A descriptor of ours without close-on-exec, as sockets are.
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);
  ASSERT_EQ(leaked, 57);
  // The URL holds '&' and a $(...) substitution. If a shell interpreted it, the pwned file would
  // appear and the argument count would differ.
  const std::string url = "https://example.com/x?a=1&b=$(touch " + dir + "/pwned)";
  ASSERT_TRUE(open_url_with("", url).ok());
  // The script writes args.tmp and then renames it, so args appears only when complete. eventually
  // polls because open_url_with returns without waiting.
  ASSERT_TRUE(wstest::eventually([&] { return std::filesystem::exists(dir + "/args"); }));
  const auto args = read_file(dir + "/args");
  // Compares up to the last '|': there is one argument, and it is the URL unchanged.
  EXPECT_EQ(args.substr(0, args.rfind('|') + 1), "1|" + url + "|");
  // Descriptor 57 must not appear in the child's /proc fd listing.
  EXPECT_EQ(args.find(" 57 "), std::string::npos) << args;
  EXPECT_NE(args.find(" 0 "), std::string::npos) << args;  // the listing itself worked
  ::close(leaked);
  EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
  // Once it ends it is reaped: no zombie stays behind.
  EXPECT_TRUE(wstest::eventually([] { return live_children() == 0; }));
  std::filesystem::remove_all(dir);
}

TEST(OpenUrl, MissingOpenerIsAnError) {
  const auto dir = wstest::temp_dir();
  wstest::ScopedEnv env({{"PATH", dir}});
  // With PATH holding only an empty directory, starting the opener fails and the exec error text
  // is reported.
  auto e = open_url_with("", "https://example.com/");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.text(), "windowshell: open url: start xdg-open: No such file or directory");
  std::filesystem::remove_all(dir);
}
