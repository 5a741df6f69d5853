/*
 * Saves exported bodies to a path the user chooses. save_with asks the dialog, fits the name,
 * reports the folder, then save_stream writes into a locked mkostemp file beside the target,
 * syncs, closes and renames it over the target. remove_stale_downloads, run at start-up, deletes
 * such temporary files that no process holds locked; the lock taken in save_stream is what keeps
 * it from deleting a save in progress.
 */
#include "desktopapp/save.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "desktophost/endpoints.hpp"
#include "errs/log.hpp"

namespace desktopapp {

namespace {

std::string system_error(int code) { return std::strerror(code); }

// Writes all of `n` bytes, retrying short writes.
errs::Error write_all(int fd, const char* data, std::size_t n, const std::string& path) {
  // A short write advances data and n and loops; only EINTR is retried, any other error stops with
  // the path in its text.
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errs::Error("desktopapp: write " + path + ": " + system_error(errno));
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// Best effort: makes the rename itself durable.
void sync_dir(const std::string& dir) {
  // Failures are logged at debug only; the file is already renamed, so the save still succeeds.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    errs::log::debug("save: open folder to sync: " + system_error(errno));
    return;
  }
  if (::fsync(fd) != 0) errs::log::debug("save: sync folder: " + system_error(errno));
  ::close(fd);
}

// The chosen path with its last element cut to what the file system takes.
std::string fit_target(const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path p(target);
  const std::string name = p.filename().string();
  // NAME_MAX caps the name in bytes: a name of 300 n's and .txt comes back as 251 n's and .txt,
  // 255 bytes.
  const std::string fitted = desktophost::fit_filename(name, NAME_MAX);
  // An unchanged name returns the path exactly as given, not rebuilt through fs::path.
  if (fitted == name) return target;
  return (p.parent_path() / fitted).string();
}

nethttp::Task<desktophost::SaveResult> save_with(SaveDialog dialog, FolderHook remember, std::string name,
                                                 nethttp::BodyReader& body) {
  windowshell::SaveDialogOptions options;
  options.default_filename = name;
  options.can_create_directories = true;
  // Without a dialog the save fails and the body is never read.
  if (!dialog) co_return desktophost::SaveResult{false, errs::Error("desktopapp: save dialog unavailable")};
  auto path = co_await dialog(options);
  if (!path) {
    const auto err = path.error();
    // {true, no error} is what this function returns for a cancel, whether signalled by this error
    // text or by an empty path below.
    if (err.text() == windowshell::kSaveDialogCancelled) co_return desktophost::SaveResult{true, {}};
    co_return desktophost::SaveResult{false, err};
  }
  if (path->empty()) co_return desktophost::SaveResult{true, {}};
  const std::string target = fit_target(*path);
  // The folder is reported before writing, so a save killed mid-way leaves its temporary file
  // where start-up clean-up will look; a bare file name reports ".".
  if (remember) {
    std::string dir = std::filesystem::path(target).parent_path().string();
    remember(dir.empty() ? "." : dir);
  }
  auto err = co_await save_stream(target, body);
  // A written save reports false with save_stream's error, empty on success.
  co_return desktophost::SaveResult{false, err};
}

}  // namespace

nethttp::Task<errs::Error> save_stream(const std::string& target, nethttp::BodyReader& body) {
  namespace fs = std::filesystem;
  // The temporary file sits in the target's folder so the final rename stays within one file
  // system.
  std::string dir = fs::path(target).parent_path().string();
  if (dir.empty()) dir = ".";
  std::string temp = (fs::path(dir) / (std::string(kTempPrefix) + "XXXXXX")).string();
  // mkostemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy; the created
  // name is read back into temp after.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) co_return errs::Error("desktopapp: create temporary file in " + dir + ": " + system_error(errno));
  temp = name.data();
  // Held until the file is closed (or the process dies): a start-up clean-up
  // leaves a locked temporary file alone, so it never removes a live save.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) errs::log::debug("save: lock temporary file: " + system_error(errno));

  // The first read or write error ends the loop and is kept; the steps after it still run so the
  // descriptor is closed.
  errs::Error copy_err;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    // Reads up to 256 KiB at a time; a read of zero bytes is the end of the body.
    auto n = co_await body.read_some(nethttp::asio::buffer(buf.data(), buf.size()));
    if (!n) {
      copy_err = n.error();
      break;
    }
    if (*n == 0) break;
    if (auto e = write_all(fd, buf.data(), *n, temp); e) {
      copy_err = e;
      break;
    }
  }
  // fsync runs only after a clean copy, so the data is on disk before the rename makes it visible
  // under the target name.
  if (!copy_err && ::fsync(fd) != 0) copy_err = errs::Error("desktopapp: sync " + temp + ": " + system_error(errno));
  errs::Error close_err;
  // close always runs; its error is returned only when the copy succeeded, since copy_err wins
  // below.
  if (::close(fd) != 0) close_err = errs::Error("desktopapp: close " + temp + ": " + system_error(errno));
  if (copy_err || close_err) {
    ::unlink(temp.c_str());
    co_return copy_err ? copy_err : close_err;
  }
  // rename replaces an existing target in one step, so the target is either the old file or the
  // complete new one; errno is saved because unlink may overwrite it.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    co_return errs::Error("desktopapp: rename " + temp + " to " + target + ": " + system_error(code));
  }
  sync_dir(dir);
  co_return errs::Error{};
}

SaveDialog dialog_of(std::function<windowshell::Application*()> app) {
  return [app = std::move(app)](const windowshell::SaveDialogOptions& options) -> nethttp::Task<errs::Result<std::string>> {
    // The application is looked up per call, so a dialog built before the application exists works
    // once it is set; until then each call yields an error task.
    windowshell::Application* a = app ? app() : nullptr;
    if (!a) {
      // An immediately invoked coroutine lambda turns the error into the same Task type the dialog
      // returns.
      return []() -> nethttp::Task<errs::Result<std::string>> {
        co_return errs::Error("desktopapp: save dialog: no application window");
      }();
    }
    return a->save_file_dialog(options);
  };
}

desktophost::SaveFunc make_save(SaveDialog dialog, FolderHook remember) {
  return [dialog = std::move(dialog), remember = std::move(remember)](const std::string& name,
                                                                      nethttp::BodyReader& body) {
    // Each request goes to save_with; `body` is a reference and must outlive the returned task.
    return save_with(dialog, remember, name, body);
  };
}

int remove_stale_downloads(const std::vector<std::string>& folders) {
  int removed = 0;
  const std::string_view prefix = kTempPrefix;
  for (const auto& dir : folders) {
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) continue;  // a folder that is gone has nothing left in it
    // On success the DIR owns dfd and closedir releases it; on failure dfd is closed here.
    DIR* d = ::fdopendir(dfd);
    if (!d) {
      ::close(dfd);
      continue;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string_view entry = e->d_name;
      // mkostemp's names: the prefix and six characters.
      if (!entry.starts_with(prefix) || entry.size() != prefix.size() + 6) continue;
      // O_NOFOLLOW makes a symbolic link fail to open and O_NONBLOCK keeps a FIFO from blocking;
      // entries that fail to open are skipped.
      const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      // Only a regular file nobody holds locked: a save still running keeps its lock.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The lock is still held while unlinking; fd is closed after either way.
        if (::unlinkat(dfd, e->d_name, 0) == 0) {
          ++removed;
        } else {
          errs::log::warn("remove stale download in " + dir + ": " + system_error(errno));
        }
      }
      ::close(fd);
    }
    ::closedir(d);
  }
  return removed;
}

}  // namespace desktopapp
