// Helpers for the shell's tests: a blocking client for the script stream,
// environment overrides and a map-backed getenv.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "errs/errs.hpp"
#include "internal.hpp"

namespace wstest {

// A server-sent event stream read over a real socket.
class EventStream {
 public:
  EventStream(unsigned short port, const std::string& target, std::map<std::string, std::string> headers = {});
  ~EventStream();
  unsigned status() const { return status_; }
  const std::string& content_type() const { return content_type_; }
  // Reads until `n` "exec" events (their JSON-decoded scripts) have arrived;
  // an error when the stream ends or `limit` passes first.
  errs::Result<std::vector<std::string>> read_exec(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20));
  // Everything received so far, as raw text.
  const std::string& raw() const { return raw_; }
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned status_ = 0;
  std::string content_type_;
  std::string raw_;
  std::size_t consumed_ = 0;
};

// Sets (or unsets, with nullopt) environment variables for a scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::map<std::string, std::optional<std::string>> vars);
  ~ScopedEnv();

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A getenv over a fixed map.
windowshell::detail::Getenv env_map(std::map<std::string, std::string> vars);

// Waits (bounded) for pred to hold; returns whether it did.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Sends `text` as is on a fresh connection and returns the response's status.
errs::Result<unsigned> raw_status(unsigned short port, const std::string& text);

// A fresh empty directory under the system's temporary directory.
std::string temp_dir();

}  // namespace wstest
