/*
 * Tests the file save endpoint and the filename helpers it uses. Tables check safe_filename, which
 * cleans a requested name, and fit_filename, which cuts a name to a byte limit. SaveEndpoint
 * builds new endpoints from its service and save function for each request, posts with the desktop
 * headers, and inspects the envelope, the names and bytes the save function saw, and the service's
 * logs. A declared length over kSaveLimit is refused before the save function runs. An undeclared
 * chunked body is refused once its streamed bytes pass the limit.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "desktophost/endpoints.hpp"
#include "fakes.hpp"

namespace desktophost {
namespace {

using testing::envelope;

TEST(SafeFilename, Names) {
  // 200 copies of a three-byte UTF-8 character: 600 bytes.
  const std::string han200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "报";
    return s;
  }();
  // 180 characters would be 540 bytes; a Linux name holds 255.
  const std::string han85 = han200.substr(0, 85 * 3);
  // 83 × 3 + 5 = 254 bytes; an 84th character would make 257.
  const std::string han83_xlsx = han200.substr(0, 83 * 3) + ".xlsx";
  // Path parts up to the last slash, backslash or colon are dropped, and forbidden characters and
  // control bytes become underscores. Surrounding spaces and dots are trimmed, and an empty result
  // becomes download. Reserved device names match case-insensitively on the part before the first
  // dot and become download, keeping only the last extension. COM0, COM10 and CONSOLE are not
  // reserved.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"..\\..\\report.xlsx", "report.xlsx"},
      {"a<b>c?.pdf", "a_b_c_.pdf"},
      {"  .hidden. ", "hidden"},
      {"CON", "download"},
      {"con.txt", "download.txt"},
      {"Com1.log", "download.log"},
      {"LPT9", "download"},
      {"COM0.txt", "COM0.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"CON.tar.gz", "download.gz"},
      {"", "download"},
      {han200, han85},
      // 175 characters pass the character rule; the bytes keep the extension.
      {han200.substr(0, 170 * 3) + ".xlsx", han83_xlsx},
      {"C:\\Users\\me\\Desktop\\月报.xlsx", "月报.xlsx"},
      {"C:evil.exe", "evil.exe"},
      {"dir/sub/", "sub"},
      {"a:b|c\"d*e\tf.csv", "b_c_d_e_f.csv"},
      {"...", "download"},
      {"nul.", "download"},
      {"aux.tar", "download.tar"},
      {"report\x01.pdf", "report_.pdf"},
      {"COM10.txt", "COM10.txt"},
      {"///", "_"},
  };
  for (auto& c : cases) EXPECT_EQ(safe_filename(c.in), c.out) << c.in;
}

// The cut lands on a UTF-8 boundary. The extension is kept if it fits in half the room: for 300
// a's plus .pdf at 255, that leaves 251 a's. The last case holds 8 bytes over a limit of 6:
// keeping .x leaves 4 bytes, room for one three-byte character.
TEST(FitFilename, CutsAtACharacterBoundaryKeepingTheExtension) {
  const std::string emoji = "\xf0\x9f\x93\x84";  // 4 bytes
  std::string emoji100;
  for (int i = 0; i < 100; ++i) emoji100 += emoji;
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  } cases[] = {
      {"short.pdf", 255, "short.pdf"},
      {std::string(255, 'a'), 255, std::string(255, 'a')},
      {std::string(300, 'a') + ".pdf", 255, std::string(251, 'a') + ".pdf"},
      // 63 emoji are 252 bytes; a 64th would split across the limit.
      {emoji100, 255, emoji100.substr(0, 63 * 4)},
      {emoji100 + ".csv", 255, emoji100.substr(0, 62 * 4) + ".csv"},
      // An "extension" longer than half the room is not kept.
      {"a." + std::string(300, 'x'), 255, "a." + std::string(253, 'x')},
      {"\xe6\x8a\xa5\xe6\x8a\xa5.x", 6, "\xe6\x8a\xa5.x"},
  };
  for (const auto& c : cases) {
    const auto out = fit_filename(c.in, c.max);
    EXPECT_EQ(out, c.out) << c.in.size();
    // Whatever the case, the result never exceeds max.
    EXPECT_LE(out.size(), c.max);
  }
}

// A body of `size` zero bytes produced on demand, with no declared length.
class ZeroBody final : public nethttp::BodyReader {
 public:
  explicit ZeroBody(std::uint64_t size) : left_(size) {}
  // Each read gives at most the buffer size, then 0 once left_ is used up. That 0 is the
  // end-of-body signal the draining loop waits for.
  nethttp::Task<errs::Result<std::size_t>> read_some(nethttp::asio::mutable_buffer b) override {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, b.size()));
    std::memset(b.data(), 0, n);
    left_ -= n;
    co_return n;
  }

 private:
  // Bytes still to produce.
  std::uint64_t left_;
};

struct SaveEndpoint : ::testing::Test {
  // Endpoints are built per request, so a save function or service change set in the test body
  // takes effect; save starts empty, which the endpoint reports as 501.
  nethttp::Handler make() {
    Config c;
    c.service = service;
    c.health_client.transport = std::make_shared<testing::FakeTransport>();
    c.save = save;
    return make_endpoints(c);
  }
  // When declared is zero, the request keeps the length make_request gave it. A nonzero value
  // overrides only the declared length, not the body, to exercise the check made before saving.
  nethttp::testkit::Recorded post(const std::string& target, const std::string& body, std::uint64_t declared = 0) {
    auto req = nethttp::testkit::make_request("POST", target, testing::desktop_headers(), body);
    if (declared) req.content_length = declared;
    return nethttp::testkit::serve(make(), std::move(req));
  }

  std::shared_ptr<testing::FakeService> service = std::make_shared<testing::FakeService>();
  SaveFunc save;
  std::vector<std::string> names;
  std::string received;
};

// Drains the body like a save that writes everything it reads.
SaveFunc draining(std::vector<std::string>& names, std::string& received, bool keep = true) {
  // Records the name it was given and reads 1 MiB at a time until a zero-length read. Bytes are
  // appended only when keep is set, so the limit-sized test holds none of them. A read error comes
  // back wrapped as a save failure; both outcomes report cancelled as false.
  return [&names, &received, keep](const std::string& name, nethttp::BodyReader& body) -> nethttp::Task<SaveResult> {
    names.push_back(name);
    std::vector<char> buf(1 << 20);
    for (;;) {
      auto n = co_await body.read_some(nethttp::asio::buffer(buf.data(), buf.size()));
      if (!n) co_return SaveResult{false, errs::wrap("desktopapp: save: ", n.error())};
      if (*n == 0) break;
      if (keep) received.append(buf.data(), *n);
    }
    co_return SaveResult{false, {}};
  };
}

TEST_F(SaveEndpoint, SavesAndLogs) {
  save = draining(names, received);
  // The escaped backslashes decode to ..\..\report.xlsx, which safe_filename reduces to
  // report.xlsx. The save function receives that cleaned name, and the envelope reports it.
  auto rec = post("/desktop/save?filename=..%5C..%5Creport.xlsx", "file bytes");
  EXPECT_EQ(rec.status, 200u);
  auto env = envelope(rec);
  EXPECT_EQ(env["data"], nlohmann::json::parse(R"({"cancelled":false,"filename":"report.xlsx"})"));
  EXPECT_EQ(received, "file bytes");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "report.xlsx");
  // A completed save that was not cancelled writes exactly one log entry.
  ASSERT_EQ(service->logs.size(), 1u);
  EXPECT_EQ(service->logs[0].action, "file.save");
  EXPECT_EQ(service->logs[0].detail, "已保存导出文件");
}

TEST_F(SaveEndpoint, AbsentNameBecomesDownload) {
  save = draining(names, received);
  EXPECT_EQ(envelope(post("/desktop/save", "x"))["data"]["filename"], "download");
  // An empty filename parameter is treated like an absent one.
  EXPECT_EQ(envelope(post("/desktop/save?filename=", "x"))["data"]["filename"], "download");
}

TEST_F(SaveEndpoint, CancelledIsNotLogged) {
  // Cancellation still answers 200, with cancelled set, and writes no log.
  save = [](const std::string&, nethttp::BodyReader&) -> nethttp::Task<SaveResult> { co_return SaveResult{true, {}}; };
  auto rec = post("/desktop/save?filename=a.pdf", "x");
  EXPECT_EQ(rec.status, 200u);
  EXPECT_EQ(envelope(rec)["data"], nlohmann::json::parse(R"({"cancelled":true,"filename":"a.pdf"})"));
  EXPECT_TRUE(service->logs.empty());
}

TEST_F(SaveEndpoint, LogFailureIsIgnored) {
  save = draining(names, received);
  // Logging fails through store_error, yet the save still answers 200.
  service->store_error = errs::Error("appcore: open local db: gone");
  EXPECT_EQ(post("/desktop/save?filename=a.pdf", "x").status, 200u);
}

TEST_F(SaveEndpoint, Failures) {
  // No save function is configured here, so the answer is 501.
  auto rec = post("/desktop/save?filename=a.pdf", "x");
  EXPECT_EQ(rec.status, 501u);
  EXPECT_EQ(envelope(rec)["message"], "文件保存不可用");

  save = [](const std::string&, nethttp::BodyReader&) -> nethttp::Task<SaveResult> {
    co_return SaveResult{false, errs::Error("open /x/.corvane-download-1: permission denied")};
  };
  rec = post("/desktop/save?filename=a.pdf", "x");
  EXPECT_EQ(rec.status, 400u);
  // The error names host paths: the page gets a fixed text.
  EXPECT_EQ(envelope(rec)["message"], "文件保存失败，请检查保存位置后重试");
  EXPECT_EQ(rec.body.find("/x/"), std::string::npos);
  EXPECT_TRUE(service->logs.empty());
}

TEST_F(SaveEndpoint, DeclaredLengthOverLimitOpensNoDialog) {
  save = draining(names, received);
  // The declared length is one byte past the limit: 413, and the save function is never called.
  auto rec = post("/desktop/save?filename=a.bin", "x", kSaveLimit + 1);
  EXPECT_EQ(rec.status, 413u);
  EXPECT_EQ(envelope(rec)["message"], "文件超过 1024 MB，无法保存");
  EXPECT_TRUE(names.empty());
}

TEST_F(SaveEndpoint, BytesOverLimitAreRefused) {
  save = draining(names, received, false);
  // Exactly kSaveLimit bytes is allowed and one more is refused, so the limit is inclusive.
  for (std::uint64_t size : {kSaveLimit, kSaveLimit + 1}) {
    auto req = nethttp::testkit::make_request("POST", "/desktop/save?filename=big.bin", testing::desktop_headers());
    req.body = std::make_shared<ZeroBody>(size);
    // No length is declared, so only the bytes counted as they stream can trip the limit.
    req.chunked = true;
    auto rec = nethttp::testkit::serve(make(), std::move(req));
    if (size == kSaveLimit) {
      EXPECT_EQ(rec.status, 200u) << rec.body;
    } else {
      EXPECT_EQ(rec.status, 413u);
      EXPECT_EQ(envelope(rec)["message"], "文件超过 1024 MB，无法保存");
    }
  }
  // Only the exact-limit run is logged; the refused one is not.
  EXPECT_EQ(service->logs.size(), 1u);
}

}  // namespace
}  // namespace desktophost
