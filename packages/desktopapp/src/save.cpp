#include "desktopapp/save.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace desktopapp {

namespace {

std::string systemError(int code) { return std::strerror(code); }

// Writes all of `n` bytes, retrying short writes.
errs::Error writeAll(int fd, const char* data, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errs::Error("desktopapp: write " + path + ": " + systemError(errno));
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Best effort: makes the rename itself durable.
void syncDir(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

nethttp::Task<desktophost::SaveResult> saveWith(SaveDialog dialog, std::string name, nethttp::BodyReader& body) {
  windowshell::SaveDialogOptions options;
  options.default_filename = name;
  options.can_create_directories = true;
  if (!dialog) co_return desktophost::SaveResult{false, errs::Error("desktopapp: save dialog unavailable")};
  auto path = co_await dialog(options);
  if (!path) {
    const auto err = path.error();
    if (err.text() == windowshell::kSaveDialogCancelled) co_return desktophost::SaveResult{true, {}};
    co_return desktophost::SaveResult{false, err};
  }
  if (path->empty()) co_return desktophost::SaveResult{true, {}};
  const std::string target = *path;
  auto err = co_await saveStream(target, body);
  co_return desktophost::SaveResult{false, err};
}

}  // namespace

nethttp::Task<errs::Error> saveStream(const std::string& target, nethttp::BodyReader& body) {
  namespace fs = std::filesystem;
  std::string dir = fs::path(target).parent_path().string();
  if (dir.empty()) dir = ".";
  std::string temp = (fs::path(dir) / (std::string(kTempPrefix) + "XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) co_return errs::Error("desktopapp: create temporary file in " + dir + ": " + systemError(errno));
  temp = name.data();

  errs::Error copy_err;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    auto n = co_await body.read_some(nethttp::asio::buffer(buf.data(), buf.size()));
    if (!n) {
      copy_err = n.error();
      break;
    }
    if (*n == 0) break;
    if (auto e = writeAll(fd, buf.data(), *n, temp); e) {
      copy_err = e;
      break;
    }
  }
  if (!copy_err && ::fsync(fd) != 0) copy_err = errs::Error("desktopapp: sync " + temp + ": " + systemError(errno));
  errs::Error close_err;
  if (::close(fd) != 0) close_err = errs::Error("desktopapp: close " + temp + ": " + systemError(errno));
  if (copy_err || close_err) {
    ::unlink(temp.c_str());
    co_return copy_err ? copy_err : close_err;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    co_return errs::Error("desktopapp: rename " + temp + " to " + target + ": " + systemError(code));
  }
  syncDir(dir);
  co_return errs::Error{};
}

SaveDialog dialogOf(std::function<windowshell::Application*()> app) {
  return [app = std::move(app)](const windowshell::SaveDialogOptions& options) -> nethttp::Task<errs::Result<std::string>> {
    windowshell::Application* a = app ? app() : nullptr;
    if (!a) {
      return []() -> nethttp::Task<errs::Result<std::string>> {
        co_return errs::Error("desktopapp: save dialog: no application window");
      }();
    }
    return a->save_file_dialog(options);
  };
}

desktophost::SaveFunc Save(SaveDialog dialog) {
  return [dialog = std::move(dialog)](const std::string& name, nethttp::BodyReader& body) {
    return saveWith(dialog, name, body);
  };
}

}  // namespace desktopapp
