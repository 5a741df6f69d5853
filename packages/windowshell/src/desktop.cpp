// The browser mode's stand-in for the save dialog and opening URLs with the
// desktop's default handler.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "internal.hpp"

extern char** environ;

namespace windowshell::detail {

namespace {

std::string sys_error(int err) { return std::strerror(err); }

errs::Error check_url(const std::string& url) {
  // An absolute URL starts with a scheme; a leading "-" could never reach
  // xdg-open as an option that way.
  std::size_t i = 0;
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
    return errs::Error("windowshell: open url: not an absolute URL");
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' || url[i] == '.'))
    ++i;
  if (i == url.size() || url[i] != ':') return errs::Error("windowshell: open url: not an absolute URL");
  // A line break would forge log lines; no valid URL holds one.
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return errs::Error("windowshell: open url: control character in URL");
  return {};
}

errs::Error append_line(const std::string& file, const std::string& url) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errs::Error("windowshell: open url: log " + file + ": " + sys_error(errno));
  const std::string line = url + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const auto n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return errs::Error("windowshell: open url: log " + file + ": " + sys_error(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return errs::Error("windowshell: open url: log " + file + ": " + sys_error(errno));
  return {};
}

errs::Error spawn_opener(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The opener (and the browser it may become) gets no stdin, keeps stdout
  // clear of our ready line, and inherits none of our sockets.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Its own session, so that a Ctrl-C meant for us does not reach the browser.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = "xdg-open";
  std::string arg = url;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return errs::Error("windowshell: open url: start xdg-open: " + sys_error(rc));
  // Not waited for; only reaped when it ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

errs::Result<std::string> resolve_save_target(const SaveTarget& target, std::string_view name) {
  if (target.cancel) return errs::Error(kSaveDialogCancelled);
  const std::string shown(name);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return errs::Error("windowshell: save: invalid file name \"" + shown + "\"");
  if (target.directory.empty()) return errs::Error("windowshell: save: no download directory");
  if (target.create && ::mkdir(target.directory.c_str(), 0755) != 0 && errno != EEXIST)
    return errs::Error("windowshell: save: create " + target.directory + ": " + sys_error(errno));
  if (target.directory == "/") return "/" + shown;
  return target.directory + "/" + shown;
}

errs::Error open_url_with(const std::string& log_file, const std::string& url) {
  if (auto e = check_url(url); e) return e;
  if (!log_file.empty()) return append_line(log_file, url);
  return spawn_opener(url);
}

}  // namespace windowshell::detail
