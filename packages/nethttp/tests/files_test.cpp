/*
 * Checks static file serving over an in-memory tree of path and content pairs. The tree is cut
 * down to its web-dist subtree and handed to file_server, and each request in a table is compared
 * against an expected status, body and, where one is given, Content-Type. A second test checks
 * that taking a subtree only succeeds for a directory that the entry paths actually contain.
 */
#include <gtest/gtest.h>

#include "nethttp/files.hpp"
#include "nethttp/testing.hpp"

using namespace nethttp;

namespace {
// Entries outside web-dist, such as other/secret.txt, let the cases check that no request target
// can reach past the subtree root.
const FileEntry kEntries[] = {
    {"web-dist/index.html", "<!doctype html><title>x</title>"},
    {"web-dist/assets/app.js", "console.log(1)"},
    {"web-dist/about.html", "<p>about</p>"},
    {"web-dist/docs/index.html", "<p>docs</p>"},
    {"web-dist/blob", "\x01\x02\x03"},
    {"web-dist/notes", "plain words"},
    {"other/secret.txt", "no"},
};
}

TEST(FileServer, Rules) {
  // sub returns a result that can fail, so it is checked before being dereferenced for
  // file_server.
  auto tree = FileTree(kEntries).sub("web-dist");
  ASSERT_TRUE(tree.ok());
  auto h = file_server(*tree);
  struct Case {
    const char* target;
    unsigned status;
    const char* body;
    // A nullptr type means the case does not check Content-Type at all.
    const char* type;
  } cases[] = {
      {"/assets/app.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
      {"/about", 200, "<p>about</p>", "text/html; charset=utf-8"},        // ".html" retried
      {"/docs/", 200, "<p>docs</p>", "text/html; charset=utf-8"},        // directory index with "/"
      {"/docs", 404, "", nullptr},                                       // directory without "/"
      {"/assets/app.js/", 404, "", nullptr},                             // file with trailing "/"
      {"/assets/../about.html", 200, "<p>about</p>", nullptr},           // cleaned
      {"/../other/secret.txt", 404, "", nullptr},                        // cannot leave the tree
      {"/blob", 200, "\x01\x02\x03", "application/octet-stream"},        // sniffed
      {"/notes", 200, "plain words", "text/plain; charset=utf-8"},
      {"/missing.js", 404, "", nullptr},
      {"/", 200, "<!doctype html><title>x</title>", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    auto rec = testkit::serve(h, testkit::make_request("GET", c.target));
    EXPECT_EQ(rec.status, c.status) << c.target;
    EXPECT_EQ(rec.body, c.body) << c.target;
    if (c.type) {
      EXPECT_EQ(rec.headers[http::field::content_type], c.type) << c.target;
    }
  }
}

TEST(FileTree, SubOfMissingDirectoryFails) {
  // web is only a name prefix of web-dist and no entry lies under web/, so no such directory
  // exists and sub fails.
  EXPECT_FALSE(FileTree(kEntries).sub("web").ok());
  EXPECT_TRUE(FileTree(kEntries).sub("web-dist/assets").ok());
}
