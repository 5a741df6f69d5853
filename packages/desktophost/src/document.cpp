/*
 * Serves the console's index page with a fresh preview document injected on every load.
 * document_assets sends only the document paths to serve_page and passes everything else to next.
 * For each GET or HEAD, serve_page begins a new current document on the coordinator. It then finds
 * the first "<head>" in the bundled index.html, ignoring case, and inserts document_script right
 * after it. Failures are plain-text replies, and every page reply carries no-store and nosniff
 * headers. One const PageState is shared by pointer between copies of the handler and pages still
 * being served.
 */
#include "desktophost/document.hpp"

#include "desktophost/preview.hpp"

namespace desktophost {

namespace {

// Pages larger than 1 MiB (1048576 bytes) are refused as unreadable instead of being copied.
constexpr std::size_t kPageLimit = 1048576;
// The JSON is wrapped in Object.freeze and defined as non-writable and non-configurable, so page
// scripts cannot replace or alter the injected document.
constexpr std::string_view kScriptOpen =
    "<script id=\"corvane-preview-document\">Object.defineProperty(window,\"__corvanePreviewDocument\",{value:Object.freeze(";
constexpr std::string_view kScriptClose = "),writable:false,configurable:false});</script>";

constexpr const char* kMethodNotAllowed = "页面仅支持 GET 或 HEAD";
constexpr const char* kSwitching = "桌面连接正在切换，请重新打开页面";
constexpr const char* kMissing = "桌面页面资源不可用，请重新安装客户端";
constexpr const char* kUnreadable = "桌面页面资源读取失败";
constexpr const char* kNoHead = "桌面页面结构无效";

// The plain error form: the message and a line feed.
nethttp::Task<void> plain(nethttp::ResponseWriter& w, unsigned status, std::string_view message) {
  std::string body(message);
  body += '\n';
  w.headers().set("X-Content-Type-Options", "nosniff");
  co_await nethttp::reply(w, status, "text/plain; charset=utf-8", body);
}

// Only the page's characters are lowered, because the tag is already lowercase. "<HEAD>" matches,
// but "<head lang=...>" does not, since ">" must follow directly. The result is the offset of "<".
std::size_t find_head_tag(std::string_view page) {
  constexpr std::string_view tag = "<head>";
  if (page.size() < tag.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + tag.size() <= page.size(); ++i) {
    std::size_t k = 0;
    while (k < tag.size()) {
      char ch = page[i + k];
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (ch != tag[k]) break;
      ++k;
    }
    if (k == tag.size()) return i;
  }
  return std::string_view::npos;
}

struct PageState {
  nethttp::Handler next;
  std::shared_ptr<desktoppreview::Coordinator> preview;
  nethttp::FileTree files;
};

// Holds the state by value so the page outlives any copy of the handler.
nethttp::Task<void> serve_page(std::shared_ptr<const PageState> state, nethttp::Request& r, nethttp::ResponseWriter& w) {
  const auto& preview = state->preview;
  const auto& files = state->files;
  auto& h = w.headers();
  // Set before the method check, so even the 405 reply carries the caching and nosniff headers.
  h.set(nethttp::http::field::cache_control, "no-store");
  h.set(nethttp::http::field::pragma, "no-cache");
  h.set("X-Content-Type-Options", "nosniff");
  if (r.method_text != "GET" && r.method_text != "HEAD") {
    h.set(nethttp::http::field::allow, "GET, HEAD");
    co_await plain(w, 405, kMethodNotAllowed);
    co_return;
  }
  // Any load, even HEAD, makes the previously served page stale.
  auto doc = preview ? preview->begin_current_document() : errs::Result<desktoppreview::Document>(desktoppreview::err_owner_stale());
  if (!doc) {
    co_await plain(w, 409, kSwitching);
    co_return;
  }
  // The page file is checked only after a document was begun, so even a missing or broken page has
  // already invalidated the previous one.
  const std::string_view* index = files.file("index.html");
  if (!index) {
    co_await plain(w, 500, kMissing);
    co_return;
  }
  if (index->size() > kPageLimit) {
    co_await plain(w, 500, kUnreadable);
    co_return;
  }
  const auto at = find_head_tag(*index);
  if (at == std::string_view::npos) {
    co_await plain(w, 500, kNoHead);
    co_return;
  }
  // 6 is the length of "<head>". For "<html><head><title>", at is 6 and split is 12, so the script
  // lands between "<head>" and "<title>".
  const auto split = at + 6;
  std::string page;
  const std::string script = document_script(*doc);
  page.reserve(index->size() + script.size());
  page.append(index->substr(0, split));
  page.append(script);
  page.append(index->substr(split));
  h.set(nethttp::http::field::content_type, "text/html; charset=utf-8");
  // The length covers the full page even for HEAD, so HEAD reports what GET would send.
  h.set(nethttp::http::field::content_length, std::to_string(page.size()));
  w.write_header(200);
  if (r.method_text == "HEAD") {
    co_await w.flush();
    co_return;
  }
  co_await w.write(std::string_view(page));
}

}  // namespace

bool document_path(std::string_view path) {
  std::string prefixed = "/";
  prefixed += path;
  // Prefixing "/" lets a path given without a leading slash clean the same way; for example,
  // "index.html" becomes "/index.html".
  const std::string cleaned = nethttp::clean_path(prefixed);
  return cleaned == "/" || cleaned == "/index" || cleaned == "/index.html";
}

std::string document_script(const desktoppreview::Document& d) {
  std::string out(kScriptOpen);
  // The replace handler turns invalid UTF-8 in the document's strings into U+FFFD instead of
  // throwing.
  out += document_json(d).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += kScriptClose;
  return out;
}

nethttp::Handler document_assets(nethttp::Handler next, std::shared_ptr<desktoppreview::Coordinator> preview,
                                nethttp::FileTree files) {
  auto state = std::make_shared<const PageState>(PageState{std::move(next), std::move(preview), std::move(files)});
  // The lambda holds the state by shared pointer, and serve_page gets its own copy, so the state
  // lives as long as any request using it.
  return [state](nethttp::Request& r, nethttp::ResponseWriter& w) -> nethttp::Task<void> {
    if (!document_path(r.path)) return state->next(r, w);
    return serve_page(state, r, w);
  };
}

}  // namespace desktophost
