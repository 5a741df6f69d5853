/*
 * Tests document_path and the handler built by document_assets. Per these tests, the handler
 * serves index.html with a preview-document script inserted right after the opening head tag,
 * begins one document generation per GET or HEAD, and sends other paths to the next handler. The
 * DocumentPage fixture builds an in-memory file tree, a fresh coordinator and a next handler that
 * counts its calls; reset rebuilds all of them for a new index text.
 */
#include "desktophost/document.hpp"

#include <gtest/gtest.h>

#include "desktophost/preview.hpp"
#include "fakes.hpp"

namespace desktophost {
namespace {

namespace dp = desktoppreview;
using nethttp::testkit::make_request;
using nethttp::testkit::serve;

const std::string kIndex = "<!doctype html><html><head><title>x</title></head><body></body></html>";

struct DocumentPage : ::testing::Test {
  void SetUp() override { reset(kIndex); }
  void reset(std::string index) {
    index_text = std::move(index);
    entries = {{"index.html", index_text}, {"assets/app.js", "console.log(1)"}};
    files = nethttp::FileTree(entries);
    // A fresh coordinator per reset, so each test starts at document generation 0. Its first
    // server generation is 1, as the expected page prefix shows.
    auto co = dp::make_coordinator(dp::Config{"BUSINESS", "https://ops.example.test"});
    ASSERT_TRUE(co.ok());
    preview = *co;
    next_calls = 0;
    handler = document_assets(
        [this](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
          ++next_calls;
          const std::string body = "next:" + r.path;
          co_await nethttp::reply(w, 200, "text/plain", body);
        },
        preview, files);
  }
  nethttp::testkit::Recorded request(const std::string& method, const std::string& target) {
    return serve(handler, make_request(method, target));
  }
  std::string index_text;
  std::vector<nethttp::FileEntry> entries;
  nethttp::FileTree files;
  std::shared_ptr<dp::Coordinator> preview;
  nethttp::Handler handler;
  int next_calls = 0;
};

// Error replies are plain text with one trailing newline and the same no-cache headers as pages.
void expect_plain(const nethttp::testkit::Recorded& rec, unsigned status, const std::string& message) {
  EXPECT_EQ(rec.status, status);
  EXPECT_EQ(rec.body, message + "\n");
  EXPECT_EQ(rec.headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(rec.headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(rec.headers["Cache-Control"], "no-store");
  EXPECT_EQ(rec.headers["Pragma"], "no-cache");
}

// The accepted paths all clean to the root or to index, index.html with an optional trailing
// slash. Name matching is case-sensitive, and nothing under a subdirectory is accepted.
TEST(DocumentPathTest, Table) {
  for (const char* p : {"/", "/index", "/index.html", "/./index.html", "//index.html", "", "index.html",
                        "/assets/../index.html", "/index.html/"})
    EXPECT_TRUE(document_path(p)) << p;
  for (const char* p : {"/Index.html", "/index.htm", "/index.html.map", "/assets/index.html", "/index/x"})
    EXPECT_FALSE(document_path(p)) << p;
}

TEST_F(DocumentPage, ServesPageWithDocument) {
  for (const char* target : {"/", "/index", "/index.html", "/./index.html", "//index.html"}) {
    auto rec = request("GET", target);
    EXPECT_EQ(rec.status, 200u) << target;
    auto s = preview->state();
    const std::string doc = document_script(dp::Document{s.document_generation, s.server_generation, ""});
    EXPECT_EQ(rec.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(rec.headers["Cache-Control"], "no-store");
    EXPECT_EQ(rec.headers["Pragma"], "no-cache");
    EXPECT_EQ(rec.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(rec.headers["Content-Length"], std::to_string(rec.body.size()));
    const std::string prefix = "<!doctype html><html><head><script id=\"corvane-preview-document\">"
                               "Object.defineProperty(window,\"__corvanePreviewDocument\",{value:Object.freeze("
                               "{\"generation\":" + std::to_string(s.document_generation) + ",\"serverGeneration\":1,\"nonce\":\"";
    EXPECT_EQ(rec.body.substr(0, prefix.size()), prefix) << target;
    const std::string suffix = "\"}),writable:false,configurable:false});</script><title>x</title></head><body></body></html>";
    ASSERT_GT(rec.body.size(), suffix.size());
    EXPECT_EQ(rec.body.substr(rec.body.size() - suffix.size()), suffix);
    // The page body is the prefix, a 32-character nonce, then the suffix.
    EXPECT_EQ(rec.body.size(), prefix.size() + 32 + suffix.size());
  }
  // The five GETs above begin five documents.
  EXPECT_EQ(preview->state().document_generation, 5u);
  EXPECT_EQ(next_calls, 0);
}

TEST_F(DocumentPage, OtherPathsGoToNext) {
  for (const char* target : {"/Index.html", "/index.htm", "/assets/app.js", "/desktop"}) {
    auto rec = request("GET", target);
    EXPECT_EQ(rec.body, std::string("next:") + target);
  }
  EXPECT_EQ(next_calls, 4);
  // Paths handled by next begin no document.
  EXPECT_EQ(preview->state().document_generation, 0u);
}

TEST_F(DocumentPage, HeadStartsADocumentToo) {
  auto first = request("GET", "/");
  auto d1 = testing::page_document(first.body);
  ASSERT_TRUE(d1.ok());
  auto claimed = preview->claim_document(*d1);
  ASSERT_TRUE(claimed.ok());
  auto head = request("HEAD", "/");
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(first.body.size()));
  EXPECT_EQ(head.headers["Content-Type"], "text/html; charset=utf-8");
  // The HEAD began a new document, so the ticket claimed for the earlier one can no longer be
  // invalidated.
  EXPECT_EQ(preview->state().document_generation, d1->generation + 1);
  EXPECT_FALSE(preview->invalidate(*claimed).ok());
}

TEST_F(DocumentPage, OtherMethods) {
  for (const char* m : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    auto rec = request(m, "/");
    expect_plain(rec, 405, "页面仅支持 GET 或 HEAD");
    EXPECT_EQ(rec.headers["Allow"], "GET, HEAD");
  }
  EXPECT_EQ(preview->state().document_generation, 0u);
}

TEST_F(DocumentPage, HeadTagForms) {
  reset("<html><HEAD><meta charset=utf-8></HEAD></html>");
  auto rec = request("GET", "/");
  EXPECT_EQ(rec.status, 200u);
  // An uppercase <HEAD> is accepted; the script follows it at offset 6, right after "<html>".
  EXPECT_EQ(rec.body.find("<HEAD><script id=\"corvane-preview-document\">"), 6u);

  reset("<html><head lang=\"zh\"><title>t</title></html>");
  // A head tag with attributes is not accepted, and the reply is 500.
  expect_plain(request("GET", "/"), 500, "桌面页面结构无效");
  // The document was begun all the same.
  EXPECT_EQ(preview->state().document_generation, 1u);

  reset("<html><body>no head</body></html>");
  expect_plain(request("GET", "/index"), 500, "桌面页面结构无效");
}

TEST_F(DocumentPage, ResourceFailures) {
  entries = {{"assets/app.js", "x"}};
  files = nethttp::FileTree(entries);
  // No index.html in the tree gives 500; next is null here because no other path is requested.
  handler = document_assets(nullptr, preview, files);
  expect_plain(request("GET", "/"), 500, "桌面页面资源不可用，请重新安装客户端");

  // 6 bytes of "<head>" plus 1048570 x makes exactly 1048576 bytes; one byte more fails with a
  // read error.
  std::string big = "<head>" + std::string(1048576 - 6, 'x');
  reset(big);
  EXPECT_EQ(request("GET", "/").status, 200u);  // exactly 1 MiB
  reset(big + "x");
  expect_plain(request("GET", "/"), 500, "桌面页面资源读取失败");
}

TEST_F(DocumentPage, SwitchingOrClosed) {
  auto d = testing::page_document(request("GET", "/").body);
  ASSERT_TRUE(d.ok());
  auto t = preview->claim_document(*d);
  auto ch = preview->begin_server_change(*t, "https://new.example.test");
  ASSERT_TRUE(ch.ok());
  // While a server change is in progress a page request answers 409. It answers 200 again once the
  // change completes, and 409 for any method after close.
  expect_plain(request("GET", "/"), 409, "桌面连接正在切换，请重新打开页面");
  ASSERT_FALSE(preview->complete_server_change(*ch, true));
  EXPECT_EQ(request("GET", "/").status, 200u);
  preview->close();
  expect_plain(request("HEAD", "/"), 409, "桌面连接正在切换，请重新打开页面");
}

}  // namespace
}  // namespace desktophost
