/*
 * Turns the launch environment into an Env. read_env looks each variable up through the Getenv
 * callback, checks it and fills in defaults, and returns at the first bad value with an error that
 * quotes it. parse_listen handles CORVANE_LISTEN. default_download_dir supplies the save directory
 * when CORVANE_SAVE_TO is unset, and it relies on home_dir, which uses HOME or else the password
 * database.
 */
#include <pwd.h>
#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <fstream>
#include <string>

#include "internal.hpp"
#include "nethttp/threads.hpp"

namespace windowshell::detail {

namespace {

// An unset variable and an empty one both come back as "", so every check below treats them alike.
std::string value_of(const Getenv& get, const char* name) {
  const char* v = get(name);
  return v ? std::string(v) : std::string();
}

// HOME wins even when the password entry names another directory; with neither, the result is
// empty and callers drop any path built on it.
std::string home_dir(const Getenv& get) {
  auto home = value_of(get, "HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// A lone "/" is kept so the root never becomes empty; "/data//" gives "/data".
std::string strip_trailing_slashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

errs::Error parse_listen(std::string_view text, std::string& host, unsigned short& port) {
  const std::string shown(text);
  // The last colon separates the port, so a bracketed IPv6 address keeps its own colons: "[::1]:0"
  // splits into "[::1]" and "0".
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
    return errs::Error("windowshell: CORVANE_LISTEN must be 127.0.0.1:PORT, not \"" + shown + "\"");
  auto h = text.substr(0, colon);
  auto p = text.substr(colon + 1);
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']')
      return errs::Error("windowshell: CORVANE_LISTEN must be 127.0.0.1:PORT, not \"" + shown + "\"");
    h = h.substr(1, h.size() - 2);
  }
  unsigned long n = 0;
  // At most five digits keeps n below 100000, so it cannot overflow before the 65535 check;
  // "65536" passes here and fails there.
  if (p.size() > 5) return errs::Error("windowshell: CORVANE_LISTEN has an invalid port: \"" + shown + "\"");
  for (char c : p) {
    if (c < '0' || c > '9') return errs::Error("windowshell: CORVANE_LISTEN has an invalid port: \"" + shown + "\"");
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n > 65535) return errs::Error("windowshell: CORVANE_LISTEN has an invalid port: \"" + shown + "\"");
  boost::system::error_code ec;
  auto addr = boost::asio::ip::make_address(std::string(h), ec);
  if (ec) return errs::Error("windowshell: CORVANE_LISTEN has an invalid address: \"" + shown + "\"");
  // The origin is served to this machine's web engine only.
  if (!addr.is_loopback()) return errs::Error("windowshell: CORVANE_LISTEN must be a loopback address, not \"" + shown + "\"");
  // The outputs are written only on success.
  host = addr.to_string();
  port = static_cast<unsigned short>(n);
  return {};
}

std::string default_download_dir(const Getenv& get) {
  const auto home = home_dir(get);
  auto config = value_of(get, "XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored like an unset one.
  if (config.empty() || config.front() != '/') config = home.empty() ? std::string() : home + "/.config";
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    // A missing file yields no lines; the first usable XDG_DOWNLOAD_DIR line wins.
    while (std::getline(in, line)) {
      constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
      auto start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
      auto rest = line.substr(start + key.size());
      auto end = rest.find('"');
      if (end == std::string::npos) continue;
      auto value = rest.substr(0, end);
      // With HOME=/home/u, "$HOME/Dl" becomes "/home/u/Dl"; "$HOMEX/Dl" is neither form and is
      // skipped.
      if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) continue;
        value = home + value.substr(5);
      } else if (value.empty() || value.front() != '/') {
        continue;  // only "$HOME/..." or absolute paths are valid there
      }
      return strip_trailing_slashes(value);
    }
  }
  return home.empty() ? std::string() : home + "/Downloads";
}

errs::Result<Env> read_env(const Getenv& get, bool have_webkit) {
  Env env;

  const auto shell = value_of(get, "CORVANE_SHELL");
  if (shell == "webkit") {
    if (!have_webkit)
      return errs::Error("windowshell: CORVANE_SHELL=webkit, but this build has no WebKitGTK window");
    env.mode = Mode::webkit;
  } else if (shell == "browser") {
    env.mode = Mode::browser;
  } else if (shell.empty()) {
    // Without CORVANE_SHELL, webkit needs both a display (X11 or Wayland) and a build with
    // WebKitGTK.
    const bool display = !value_of(get, "DISPLAY").empty() || !value_of(get, "WAYLAND_DISPLAY").empty();
    env.mode = display && have_webkit ? Mode::webkit : Mode::browser;
  } else {
    return errs::Error("windowshell: CORVANE_SHELL must be webkit or browser, not \"" + shell + "\"");
  }

  const auto listen = value_of(get, "CORVANE_LISTEN");
  if (!listen.empty())
    if (auto e = parse_listen(listen, env.listen_host, env.listen_port); e) return e;

  const auto save = value_of(get, "CORVANE_SAVE_TO");
  // "cancel" makes every save fail with kSaveDialogCancelled. A directory given here is used as it
  // is; only the default one is created when missing.
  if (save == "cancel")
    env.save.cancel = true;
  else if (!save.empty())
    env.save.directory = strip_trailing_slashes(save);
  else {
    env.save.directory = default_download_dir(get);
    env.save.create = true;
  }

  const auto open = value_of(get, "CORVANE_OPEN_URL");
  if (!open.empty()) {
    // "log:" alone names no file and is refused; "log:/tmp/urls" appends to "/tmp/urls".
    if (open.rfind("log:", 0) != 0 || open.size() == 4)
      return errs::Error("windowshell: CORVANE_OPEN_URL must be log:FILE, not \"" + open + "\"");
    env.open_url_log = open.substr(4);
  }

  const auto threads = value_of(get, "CORVANE_IO_THREADS");
  env.io_threads = nethttp::default_io_threads();
  if (!threads.empty()) {
    std::size_t n = 0;
    // Three characters cap n at 999, so it cannot overflow; a non-digit clears ok even though n
    // still accumulates. "0" and "65" fail the range check.
    bool ok = threads.size() <= 3;
    for (char c : threads) {
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (!ok || n < 1 || n > kMaxIoThreads)
      return errs::Error("windowshell: CORVANE_IO_THREADS must be a number from 1 to " + std::to_string(kMaxIoThreads) +
                         ", not \"" + threads + "\"");
    env.io_threads = n;
  }

  // Unset leaves the level at info.
  const auto log = value_of(get, "CORVANE_LOG");
  if (!log.empty() && !errs::log::parse_level(log, env.log_level))
    return errs::Error("windowshell: CORVANE_LOG must be debug, info, warn, error or off, not \"" + log + "\"");
  return env;
}

}  // namespace windowshell::detail
