/*
 * Serves a fixed set of in-memory files over HTTP. A FileTree holds a shared, sorted map from path
 * to contents, and sub() copies the tree with a longer prefix, so all views share one map.
 * file_server resolves the cleaned request path against the tree, falling back to index.html for
 * directories and to a .html suffix for extensionless names. It replies with a type chosen by
 * extension, else by sniffing the bytes.
 */
#include "nethttp/files.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace nethttp {

FileTree::FileTree(std::span<const FileEntry> entries) {
  auto map = std::make_shared<Map>();
  for (const auto& e : entries) map->emplace(std::string(e.path), e.data);
  files_ = std::move(map);
}

// Trailing slashes go first, so "docs/" and "docs//" both append "docs/" to the prefix. An empty
// or all-slash dir returns the tree unchanged.
errs::Result<FileTree> FileTree::sub(std::string_view dir) const {
  std::string d(dir);
  while (!d.empty() && d.back() == '/') d.pop_back();
  if (d.empty()) return *this;
  if (!is_dir(d)) return errs::Error("nethttp: sub " + d + ": no such directory");
  FileTree t = *this;
  t.prefix_ = prefix_ + d + "/";
  return t;
}

const std::string_view* FileTree::file(std::string_view name) const {
  if (!files_) return nullptr;
  auto it = files_->find(prefix_ + std::string(name));
  return it == files_->end() ? nullptr : &it->second;
}

// A directory exists only through its files. "docs" becomes "docs/", lower_bound finds the first
// key not less than that, and it is a directory when that key, e.g. "docs/a.css", starts with it.
bool FileTree::is_dir(std::string_view name) const {
  if (!files_) return false;
  std::string p = prefix_ + std::string(name);
  if (!p.empty() && p.back() != '/') p += '/';
  auto it = files_->lower_bound(p);
  return it != files_->end() && it->first.starts_with(p);
}

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".webmanifest", "application/manifest+json"},
}};

// Only the last segment counts, so "v1.2/readme" has no extension while "x/app.min.js" gives
// ".js", dot included.
std::string_view extension(std::string_view name) {
  auto slash = name.rfind('/');
  auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : base.substr(dot);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the first 512 bytes count. Markup tags are matched case-insensitively in 16 bytes after
// leading whitespace, while binary signatures must start at byte 0. A control byte other than tab,
// LF, CR, form feed or escape means binary, and empty data is plain text.
std::string sniff(std::string_view data) {
  data = data.substr(0, 512);
  auto lead = data;
  while (!lead.empty() && std::isspace(static_cast<unsigned char>(lead.front()))) lead.remove_prefix(1);
  const auto head = lower(lead.substr(0, 16));
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<div", "<p", "<!--"})
    if (head.starts_with(tag)) return "text/html; charset=utf-8";
  if (head.starts_with("<?xml")) return "text/xml; charset=utf-8";
  if (data.starts_with("%PDF-")) return "application/pdf";
  if (data.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (data.starts_with("GIF87a") || data.starts_with("GIF89a")) return "image/gif";
  if (data.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (data.size() >= 12 && data.starts_with("RIFF") && data.substr(8, 4) == "WEBP") return "image/webp";
  if (data.starts_with("wOFF")) return "font/woff";
  if (data.starts_with("wOF2")) return "font/woff2";
  for (unsigned char c : data)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x0c && c != 0x1b) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace

// The extension is lowercased, so "INDEX.HTML" matches ".html".
std::string content_type_for(std::string_view name, std::string_view data) {
  const auto ext = lower(extension(name));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return sniff(data);
}

Handler file_server(FileTree tree) {
  return [tree = std::move(tree)](Request& r, ResponseWriter& w) -> Task<void> {
    if (r.method != http::verb::get && r.method != http::verb::head) {
      w.headers().set(http::field::allow, "GET, HEAD");
      co_await reply(w, 405, "", "");
      co_return;
    }
    // The trailing slash is noted before clean_path removes it, since it chooses between a
    // directory's index and a 404.
    std::string path = r.path.empty() || r.path.front() != '/' ? "/" + r.path : r.path;
    const bool trailing_slash = path.size() > 1 && path.back() == '/';
    const auto cleaned = clean_path(path);
    std::string name = cleaned == "/" ? "" : cleaned.substr(1);

    const std::string_view* data = nullptr;
    std::string served = name;
    // A directory is served only as its index.html, and only with a trailing slash (the root
    // always), so "/docs" is a 404, as is a file asked for with a trailing slash.
    if (name.empty() || tree.is_dir(name)) {
      if (name.empty() || trailing_slash) {
        served = name.empty() ? "index.html" : name + "/index.html";
        data = tree.file(served);
      }
    } else if (!trailing_slash) {
      data = tree.file(name);
      // An extensionless miss retries with .html: "/about" serves "about.html", typed by the name
      // actually served.
      if (!data && extension(name).empty()) {
        served = name + ".html";
        data = tree.file(served);
      }
    }
    if (!data) {
      w.headers().set(http::field::content_length, "0");
      w.write_header(404);
      co_await w.flush();
      co_return;
    }
    co_await reply(w, 200, content_type_for(served, *data), *data);
  };
}

}  // namespace nethttp
