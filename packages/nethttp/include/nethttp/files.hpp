// A read-only tree of files held in memory (the embedded console) and the
// static file server over it.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "errs/errs.hpp"
#include "nethttp/http.hpp"

namespace nethttp {

struct FileEntry {
  std::string_view path;  // "web-dist/index.html": relative, "/"-separated
  std::string_view data;
};

class FileTree {
 public:
  FileTree() = default;
  explicit FileTree(std::span<const FileEntry> entries);

  // The subtree below `dir` ("web-dist"); an error when no such directory.
  errs::Result<FileTree> sub(std::string_view dir) const;

  // A file by relative name ("assets/app.js"); nullptr when absent.
  const std::string_view* file(std::string_view name) const;
  // True for a directory that holds at least one file ("" is the root).
  bool is_dir(std::string_view name) const;
  std::size_t size() const { return files_ ? files_->size() : 0; }

 private:
  using Map = std::map<std::string, std::string_view, std::less<>>;
  std::shared_ptr<const Map> files_;
  std::string prefix_;  // "" or "dir/"
};

// Content type by extension, else sniffed from the first 512 bytes.
std::string content_type_for(std::string_view name, std::string_view data);

// Serves the tree: cleaned names, ".html" retried for names without an
// extension, a directory only as its index.html and only with a trailing
// "/", a file path with a trailing "/" refused, 404 with an empty body.
Handler file_server(FileTree tree);

}  // namespace nethttp
