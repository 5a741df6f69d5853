// Saves over the real file system and real sockets: what a killed save
// leaves behind, an over-limit chunked body, and names longer than Linux allows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>

#include "appcore/local_service.hpp"
#include "desktopapp/save.hpp"
#include "nethttp/testing.hpp"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

struct SaveHardening : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("desktopapp-hardening-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> names(const fs::path& in) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(in)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  SaveDialog dialog_into(const fs::path& folder) {
    return [folder](const windowshell::SaveDialogOptions& o) -> nethttp::Task<errs::Result<std::string>> {
      co_return (folder / o.default_filename).string();
    };
  }
  fs::path dir;
};

// A temporary file as mkostemp names them, created by a child process that
// holds it locked the way a running save does and is then killed.
TEST_F(SaveHardening, KilledSaveLeavesAFileTheNextStartRemoves) {
  const std::string temp = (dir / (std::string(kTempPrefix) + "XXXXXX")).string();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "partial", 7) != 7) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // Unrelated names, a folder and a link with the prefix stay.
  std::ofstream(dir / "report.xlsx") << "kept";
  std::ofstream(dir / (std::string(kTempPrefix) + "long-name")) << "kept";
  fs::create_directories(dir / (std::string(kTempPrefix) + "dir123"));
  std::ofstream(dir / "outside") << "kept";
  fs::create_symlink(dir / "outside", dir / (std::string(kTempPrefix) + "lnk123"));

  ASSERT_EQ(names(dir).size(), 6u);
  // While the save runs, its file is left alone.
  EXPECT_EQ(remove_stale_downloads({dir.string()}), 0);
  EXPECT_EQ(names(dir).size(), 6u);

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(remove_stale_downloads({dir.string(), (dir / "gone").string()}), 1);
  const std::vector<std::string> left{".corvane-download-dir123", ".corvane-download-lnk123",
                                      ".corvane-download-long-name", "outside", "report.xlsx"};
  EXPECT_EQ(names(dir), left);
}

// The folder of a save is remembered in the data directory before writing,
// so the start-up clean-up knows where to look.
TEST_F(SaveHardening, SaveFoldersAreRememberedInTheStore) {
  appcore::Options options;
  options.data_dir = (dir / "data").string();
  auto service = appcore::make_local_service("enterprise", "1.0.0", options);
  ASSERT_TRUE(service->store_error().ok()) << service->store_error().text();
  const fs::path folder = dir / "exports";
  fs::create_directories(folder);
  auto save = make_save(dialog_into(folder), [&](const std::string& d) { ASSERT_FALSE(service->remember_save_folder(d)); });
  nethttp::StringBody body("bytes");
  nethttp::asio::io_context io;
  std::optional<desktophost::SaveResult> result;
  nethttp::asio::co_spawn(io, save("a.csv", body), [&](std::exception_ptr, desktophost::SaveResult r) { result = r; });
  io.run();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->error) << result->error.text();
  auto folders = service->save_folders();
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(*folders, std::vector<std::string>{folder.string()});
  service->close();

  // Another start reads them back; the newest comes first, none twice.
  auto again = appcore::make_local_service("enterprise", "1.0.0", options);
  ASSERT_FALSE(again->remember_save_folder("/tmp/other"));
  ASSERT_FALSE(again->remember_save_folder(folder.string()));
  EXPECT_EQ(*again->save_folders(), (std::vector<std::string>{folder.string(), "/tmp/other"}));
  again->close();
}

// A raw client: sends `head` and then `chunks` chunked pieces of `piece`
// bytes from a second thread without ever ending the body, the way a page
// keeps uploading, while this thread reads what the server answers.
std::string chunked_without_end(unsigned short port, const std::string& head, std::size_t piece, int chunks) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::thread sender([&] {
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) return;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece);
    const std::string chunk = size + std::string(piece, 'z') + "\r\n";
    for (int i = 0; i < chunks; ++i)
      if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(chunk.size())) return;
  });
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos && got.find('\n', end + 4) != std::string::npos) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return got;
}

// The body passes the limit and the client never ends it: the answer is 413
// at once, and nothing is left on disk.
TEST_F(SaveHardening, OverLimitChunkedSaveIsRefusedWithoutWaitingForTheEnd) {
  desktophost::Config c;
  c.save = make_save(dialog_into(dir));
  c.save_limit = 64 * 1024;
  nethttp::testkit::LiveServer live(desktophost::make_endpoints(c));
  const std::string head =
      "POST /desktop/save?filename=big.bin HTTP/1.1\r\nHost: corvane.localhost\r\nX-Desktop-Request: 1\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const auto started = std::chrono::steady_clock::now();
  const std::string answer = chunked_without_end(live.port(), head, 16 * 1024, 1024);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
  EXPECT_NE(answer.find("文件超过 1024 MB，无法保存"), std::string::npos);
  EXPECT_TRUE(names(dir).empty());
}

// A suggested name of 170 Chinese characters (510 bytes) is saved, cut to
// 255 bytes with its extension; a failure never shows the page a host path.
TEST_F(SaveHardening, LongNamesAreSavedAndFailuresHideHostPaths) {
  std::string han170;
  for (int i = 0; i < 170; ++i) han170 += "报";
  desktophost::Config c;
  c.save = make_save(dialog_into(dir));
  nethttp::testkit::LiveServer live(desktophost::make_endpoints(c));
  std::string escaped;
  for (unsigned char ch : han170 + ".xlsx") {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", ch);
    escaped += hex;
  }
  auto res = nethttp::testkit::fetch(live.port(), "POST", "/desktop/save?filename=" + escaped,
                                     {{"X-Desktop-Request", "1"}}, "sheet");
  ASSERT_TRUE(res.ok()) << res.error().text();
  EXPECT_EQ(res->status, 200u) << res->body;
  const std::string saved = han170.substr(0, 83 * 3) + ".xlsx";
  EXPECT_EQ(names(dir), std::vector<std::string>{saved});
  std::ifstream in(dir / saved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "sheet");

  // A dialog that answers a name too long for the file system still saves.
  desktophost::Config typed;
  typed.save = make_save([&](const windowshell::SaveDialogOptions&) -> nethttp::Task<errs::Result<std::string>> {
    co_return (dir / (std::string(300, 'n') + ".txt")).string();
  });
  nethttp::testkit::LiveServer live_typed(desktophost::make_endpoints(typed));
  res = nethttp::testkit::fetch(live_typed.port(), "POST", "/desktop/save?filename=a.txt", {{"X-Desktop-Request", "1"}},
                                "typed");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 200u) << res->body;
  EXPECT_TRUE(fs::exists(dir / (std::string(251, 'n') + ".txt")));

  // A folder that cannot be written: 400 with a fixed text, no path.
  desktophost::Config broken;
  broken.save = make_save(dialog_into(dir / "missing"));
  nethttp::testkit::LiveServer live_broken(desktophost::make_endpoints(broken));
  res = nethttp::testkit::fetch(live_broken.port(), "POST", "/desktop/save?filename=a.txt",
                                {{"X-Desktop-Request", "1"}}, "x");
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res->status, 400u);
  EXPECT_NE(res->body.find("文件保存失败，请检查保存位置后重试"), std::string::npos) << res->body;
  EXPECT_EQ(res->body.find(dir.string()), std::string::npos) << res->body;
  EXPECT_EQ(res->body.find("corvane-download"), std::string::npos) << res->body;
}

}  // namespace
}  // namespace desktopapp
