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
    auto co = dp::New(dp::Config{"BUSINESS", "https://ops.example.test"});
    ASSERT_TRUE(co.ok());
    preview = *co;
    next_calls = 0;
    handler = documentAssets(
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

void expectPlain(const nethttp::testkit::Recorded& rec, unsigned status, const std::string& message) {
  EXPECT_EQ(rec.status, status);
  EXPECT_EQ(rec.body, message + "\n");
  EXPECT_EQ(rec.headers["Content-Type"], "text/plain; charset=utf-8");
  EXPECT_EQ(rec.headers["X-Content-Type-Options"], "nosniff");
  EXPECT_EQ(rec.headers["Cache-Control"], "no-store");
  EXPECT_EQ(rec.headers["Pragma"], "no-cache");
}

TEST(DocumentPathTest, Table) {
  for (const char* p : {"/", "/index", "/index.html", "/./index.html", "//index.html", "", "index.html",
                        "/assets/../index.html", "/index.html/"})
    EXPECT_TRUE(documentPath(p)) << p;
  for (const char* p : {"/Index.html", "/index.htm", "/index.html.map", "/assets/index.html", "/index/x"})
    EXPECT_FALSE(documentPath(p)) << p;
}

TEST_F(DocumentPage, ServesPageWithDocument) {
  for (const char* target : {"/", "/index", "/index.html", "/./index.html", "//index.html"}) {
    auto rec = request("GET", target);
    EXPECT_EQ(rec.status, 200u) << target;
    auto s = preview->State();
    const std::string doc = documentScript(dp::Document{s.DocumentGeneration, s.ServerGeneration, ""});
    EXPECT_EQ(rec.headers["Content-Type"], "text/html; charset=utf-8");
    EXPECT_EQ(rec.headers["Cache-Control"], "no-store");
    EXPECT_EQ(rec.headers["Pragma"], "no-cache");
    EXPECT_EQ(rec.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(rec.headers["Content-Length"], std::to_string(rec.body.size()));
    const std::string prefix = "<!doctype html><html><head><script id=\"corvane-preview-document\">"
                               "Object.defineProperty(window,\"__corvanePreviewDocument\",{value:Object.freeze("
                               "{\"generation\":" + std::to_string(s.DocumentGeneration) + ",\"serverGeneration\":1,\"nonce\":\"";
    EXPECT_EQ(rec.body.substr(0, prefix.size()), prefix) << target;
    const std::string suffix = "\"}),writable:false,configurable:false});</script><title>x</title></head><body></body></html>";
    ASSERT_GT(rec.body.size(), suffix.size());
    EXPECT_EQ(rec.body.substr(rec.body.size() - suffix.size()), suffix);
    EXPECT_EQ(rec.body.size(), prefix.size() + 32 + suffix.size());
  }
  EXPECT_EQ(preview->State().DocumentGeneration, 5u);
  EXPECT_EQ(next_calls, 0);
}

TEST_F(DocumentPage, OtherPathsGoToNext) {
  for (const char* target : {"/Index.html", "/index.htm", "/assets/app.js", "/desktop"}) {
    auto rec = request("GET", target);
    EXPECT_EQ(rec.body, std::string("next:") + target);
  }
  EXPECT_EQ(next_calls, 4);
  EXPECT_EQ(preview->State().DocumentGeneration, 0u);
}

TEST_F(DocumentPage, HeadStartsADocumentToo) {
  auto first = request("GET", "/");
  auto d1 = testing::pageDocument(first.body);
  ASSERT_TRUE(d1.ok());
  auto claimed = preview->ClaimDocument(*d1);
  ASSERT_TRUE(claimed.ok());
  auto head = request("HEAD", "/");
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.headers["Content-Length"], std::to_string(first.body.size()));
  EXPECT_EQ(head.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_EQ(preview->State().DocumentGeneration, d1->Generation + 1);
  EXPECT_FALSE(preview->Invalidate(*claimed).ok());
}

TEST_F(DocumentPage, OtherMethods) {
  for (const char* m : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    auto rec = request(m, "/");
    expectPlain(rec, 405, "页面仅支持 GET 或 HEAD");
    EXPECT_EQ(rec.headers["Allow"], "GET, HEAD");
  }
  EXPECT_EQ(preview->State().DocumentGeneration, 0u);
}

TEST_F(DocumentPage, HeadTagForms) {
  reset("<html><HEAD><meta charset=utf-8></HEAD></html>");
  auto rec = request("GET", "/");
  EXPECT_EQ(rec.status, 200u);
  EXPECT_EQ(rec.body.find("<HEAD><script id=\"corvane-preview-document\">"), 6u);

  reset("<html><head lang=\"zh\"><title>t</title></html>");
  expectPlain(request("GET", "/"), 500, "桌面页面结构无效");
  // The document was begun all the same.
  EXPECT_EQ(preview->State().DocumentGeneration, 1u);

  reset("<html><body>no head</body></html>");
  expectPlain(request("GET", "/index"), 500, "桌面页面结构无效");
}

TEST_F(DocumentPage, ResourceFailures) {
  entries = {{"assets/app.js", "x"}};
  files = nethttp::FileTree(entries);
  handler = documentAssets(nullptr, preview, files);
  expectPlain(request("GET", "/"), 500, "桌面页面资源不可用，请重新安装客户端");

  std::string big = "<head>" + std::string(1048576 - 6, 'x');
  reset(big);
  EXPECT_EQ(request("GET", "/").status, 200u);  // exactly 1 MiB
  reset(big + "x");
  expectPlain(request("GET", "/"), 500, "桌面页面资源读取失败");
}

TEST_F(DocumentPage, SwitchingOrClosed) {
  auto d = testing::pageDocument(request("GET", "/").body);
  ASSERT_TRUE(d.ok());
  auto t = preview->ClaimDocument(*d);
  auto ch = preview->BeginServerChange(*t, "https://new.example.test");
  ASSERT_TRUE(ch.ok());
  expectPlain(request("GET", "/"), 409, "桌面连接正在切换，请重新打开页面");
  ASSERT_FALSE(preview->CompleteServerChange(*ch, true));
  EXPECT_EQ(request("GET", "/").status, 200u);
  preview->Close();
  expectPlain(request("HEAD", "/"), 409, "桌面连接正在切换，请重新打开页面");
}

}  // namespace
}  // namespace desktophost
