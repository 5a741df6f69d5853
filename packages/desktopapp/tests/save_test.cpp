/*
 * Tests that a streamed body is saved to a path by writing a temporary file in the target's folder
 * and renaming it into place, so the target stays as it was and no temporary file is left when
 * anything fails. They also test that the save callback asks the dialog first and reads nothing on
 * cancel or dialog error, and that the /desktop/save endpoint drives it. ScriptedBody hands out
 * text at most 7 bytes per read, then ends or returns a set error. run drives one coroutine to
 * completion on a fresh io_context. SaveFiles gives each test its own folder, and leftovers lists
 * what is left beside the target.
 */
#include "desktopapp/save.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "nethttp/testing.hpp"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

// A body that hands out its text in small pieces, then optionally fails.
class ScriptedBody final : public nethttp::BodyReader {
 public:
  // An empty fail_after means the body ends cleanly. A set error is returned in place of
  // end-of-body once all the data is out, so the save has already received the bytes when it
  // fails.
  ScriptedBody(std::string data, errs::Error fail_after = {}) : data_(std::move(data)), fail_(std::move(fail_after)) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(nethttp::asio::mutable_buffer b) override {
    // Counts every call, including the final end-of-body or error call; tests check for 0 to prove
    // the body was never touched.
    ++reads;
    if (offset_ == data_.size()) {
      if (fail_) co_return fail_;
      co_return std::size_t{0};
    }
    // The 7-byte cap forces a read loop. For example, the 39-byte first version below arrives in
    // five 7-byte pieces and one 4-byte piece, while "short" arrives in one read.
    const auto n = std::min<std::size_t>({b.size(), data_.size() - offset_, 7});
    std::memcpy(b.data(), data_.data() + offset_, n);
    offset_ += n;
    co_return n;
  }
  int reads = 0;

 private:
  std::string data_;
  std::size_t offset_ = 0;
  errs::Error fail_;
};

template <class T>
T run(nethttp::Task<T> task) {
  nethttp::asio::io_context io;
  std::optional<T> out;
  // Rethrowing in the completion handler makes a throwing task escape io.run and fail the test
  // instead of leaving out empty.
  nethttp::asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T v) {
    if (e) std::rethrow_exception(e);
    out = std::move(v);
  });
  io.run();
  return std::move(*out);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SaveFiles : ::testing::Test {
  void SetUp() override {
    // The process id and test name keep parallel processes and tests out of each other's folders.
    dir = fs::temp_directory_path() /
          ("desktopapp-save-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything an earlier crashed run left under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // Names in the folder other than the target's.
  std::vector<std::string> leftovers(const std::string& keep = "") {
    std::vector<std::string> out;
    // With the default empty keep, every entry counts; tests use this where no target should exist
    // at all.
    for (auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path dir;
};

TEST_F(SaveFiles, WritesAndReplacesCompletely) {
  const auto target = dir / "report.xlsx";
  ScriptedBody first("a fairly long first version of the file");
  EXPECT_FALSE(run(save_stream(target.string(), first)));
  EXPECT_EQ(slurp(target), "a fairly long first version of the file");
  ScriptedBody second("short");
  // A shorter second version must replace the file completely, with no tail of the longer first
  // version left behind.
  EXPECT_FALSE(run(save_stream(target.string(), second)));
  EXPECT_EQ(slurp(target), "short");
  EXPECT_TRUE(leftovers("report.xlsx").empty());
  ScriptedBody empty("");
  // An empty body still produces the file, truncated to nothing.
  EXPECT_FALSE(run(save_stream(target.string(), empty)));
  EXPECT_EQ(slurp(target), "");
}

TEST_F(SaveFiles, FailuresLeaveTargetAndNoTemporaryFile) {
  const auto target = dir / "report.xlsx";
  write(target, "original");
  struct Case {
    const char* what;
    errs::Error err;
  } cases[] = {
      {"read error", errs::Error("nethttp: read request body: connection reset")},
      {"too large", errs::Error(desktophost::kSaveTooLarge)},
  };
  // Each case hands out partial content and then fails. The error text must come back unchanged,
  // and the original bytes must survive.
  for (auto& c : cases) {
    ScriptedBody body("partial new content", c.err);
    auto err = run(save_stream(target.string(), body));
    EXPECT_EQ(err.text(), c.err.text()) << c.what;
    EXPECT_EQ(slurp(target), "original") << c.what;
    EXPECT_TRUE(leftovers("report.xlsx").empty()) << c.what;
  }
}

TEST_F(SaveFiles, FolderMissing) {
  ScriptedBody body("x");
  // The parent folder does not exist, so creating the temporary file fails.
  auto err = run(save_stream((dir / "missing" / "a.txt").string(), body));
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.text().starts_with("desktopapp: create temporary file in ")) << err.text();
  // No reads shows that the temporary file is created before the body is read.
  EXPECT_EQ(body.reads, 0);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SaveFiles, RenameRefused) {
  // A non-empty folder with the target's name cannot be replaced by a file.
  const auto target = dir / "taken";
  fs::create_directories(target / "inside");
  ScriptedBody body("content");
  auto err = run(save_stream(target.string(), body));
  ASSERT_TRUE(err);
  // The failure comes only at the rename step, after the body was written; the temporary copy must
  // still be gone.
  EXPECT_TRUE(err.text().starts_with("desktopapp: rename ")) << err.text();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_TRUE(leftovers("taken").empty());
}

struct SaveCallback : SaveFiles {
  desktophost::SaveFunc make(std::function<errs::Result<std::string>(const windowshell::SaveDialogOptions&)> answer) {
    // Wraps the answer in a dialog coroutine that records the options of every call, so tests can
    // check what the dialog was asked and how often.
    return make_save([this, answer](windowshell::SaveDialogOptions o) -> nethttp::Task<errs::Result<std::string>> {
      asked.push_back(o);
      co_return answer(o);
    });
  }
  std::vector<windowshell::SaveDialogOptions> asked;
};

TEST_F(SaveCallback, ChosenPathIsWritten) {
  // The chosen path differs from the suggested name, proving the bytes go where the dialog
  // answered.
  auto save = make([&](const windowshell::SaveDialogOptions& o) { return (dir / ("chosen-" + o.default_filename)).string(); });
  ScriptedBody body("bytes");
  auto r = run(save("a.pdf", body));
  EXPECT_FALSE(r.cancelled);
  EXPECT_FALSE(r.error);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].default_filename, "a.pdf");
  EXPECT_TRUE(asked[0].can_create_directories);
  EXPECT_EQ(slurp(dir / "chosen-a.pdf"), "bytes");
}

TEST_F(SaveCallback, CancelledDialogReadsNothing) {
  const auto target = dir / "a.pdf";
  write(target, "original");
  // Both an explicit cancellation error and an empty chosen path must count as cancelled, not as
  // an error.
  for (auto answer : {errs::Result<std::string>(errs::Error(windowshell::kSaveDialogCancelled)),
                      errs::Result<std::string>(std::string())}) {
    auto save = make([&](const windowshell::SaveDialogOptions&) { return answer; });
    ScriptedBody body("new");
    auto r = run(save("a.pdf", body));
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(body.reads, 0);
  }
  EXPECT_EQ(slurp(target), "original");
  EXPECT_TRUE(leftovers("a.pdf").empty());
}

TEST_F(SaveCallback, DialogErrorIsReported) {
  auto save = make([](const windowshell::SaveDialogOptions&) {
    return errs::Result<std::string>(errs::Error("windowshell: save dialog: no display"));
  });
  ScriptedBody body("x");
  auto r = run(save("a.pdf", body));
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.error.text(), "windowshell: save dialog: no display");
  EXPECT_EQ(body.reads, 0);
}

TEST_F(SaveCallback, NoApplicationYet) {
  // An application getter that returns null must surface as an error, not as a cancellation.
  auto save = make_save(dialog_of([] { return static_cast<windowshell::Application*>(nullptr); }));
  ScriptedBody body("x");
  auto r = run(save("a.pdf", body));
  EXPECT_FALSE(r.cancelled);
  EXPECT_TRUE(r.error);
}

// Through the endpoint: the cleaned name reaches the dialog, the file the disk.
TEST_F(SaveCallback, ThroughTheEndpoint) {
  desktophost::Config c;
  c.save = make([&](const windowshell::SaveDialogOptions& o) { return (dir / o.default_filename).string(); });
  auto handler = desktophost::make_endpoints(c);
  // The name decodes to two ".." steps joined by backslashes; safe_filename turns backslashes into
  // slashes and keeps the last element, so the dialog sees "report.xlsx".
  auto req = nethttp::testkit::make_request("POST", "/desktop/save?filename=..%5C..%5Creport.xlsx",
                                            {{"X-Desktop-Request", "1"}}, "spreadsheet bytes");
  auto rec = nethttp::testkit::serve(handler, std::move(req));
  EXPECT_EQ(rec.status, 200u) << rec.body;
  EXPECT_EQ(rec.body, "{\"code\":200,\"data\":{\"cancelled\":false,\"filename\":\"report.xlsx\"},\"message\":\"\"}\n");
  EXPECT_EQ(slurp(dir / "report.xlsx"), "spreadsheet bytes");
  EXPECT_TRUE(leftovers("report.xlsx").empty());

  // Over the limit by its declared length: no dialog.
  auto big = nethttp::testkit::make_request("POST", "/desktop/save?filename=big.bin", {{"X-Desktop-Request", "1"}}, "x");
  // The declared length alone is one byte over the limit while the body holds one byte, so
  // rejection must come from the declared length.
  big.content_length = desktophost::kSaveLimit + 1;
  rec = nethttp::testkit::serve(handler, std::move(big));
  EXPECT_EQ(rec.status, 413u);
  // The count is still 1 from the first request, so no dialog opened for the oversized one.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

}  // namespace
}  // namespace desktopapp
