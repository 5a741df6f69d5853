// The server's ResponseWriter: frames the answer on the client connection
// (Content-Length or chunked, keep-alive) and streams it out.
#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <optional>

#include "nethttp/http.hpp"

namespace nethttp::detail {

class ConnectionWriter final : public ResponseWriter {
 public:
  // `request_broken`, once true, turns whatever the handler answers into a
  // bare 400 that closes the connection: the request could not be read to
  // its end, so the answer must not look like a reply to it.
  // `head_text` is where the header is rendered: the connection's, reused
  // by every answer on it.
  ConnectionWriter(asio::ip::tcp::socket& stream, std::string& head_text, int version, bool keep_alive, bool head,
                   const bool* request_broken = nullptr);

  http::fields& headers() override { return res_.base(); }
  void write_header(unsigned status) override;
  unsigned status() const override { return res_.result_int(); }
  bool header_sent() const override { return header_sent_; }
  Task<errs::Error> write_interim(unsigned status, const http::fields& fields) override;
  Task<errs::Error> write(asio::const_buffer data) override;
  Task<errs::Error> flush() override;

  // Completes the response after the handler returned.
  Task<errs::Error> finish();
  // finish() when nothing is left to write (nearly every answer): true,
  // with its result in `e`. False when finish() must still be awaited.
  bool finish_now(errs::Error& e);

  bool keep_alive() const { return keep_alive_ && !failed_; }
  void on_failure(std::function<void()> fn) { on_failure_ = std::move(fn); }

 private:
  Task<errs::Error> send_header();
  Task<errs::Error> write_prepared_header();
  // Fixes framing and keep-alive and readies the serializer; writes nothing.
  errs::Error prepare_header();
  errs::Error fail(errs::Error e);

  asio::ip::tcp::socket& stream_;
  http::response<http::empty_body> res_;
  std::string& head_text_;  // the rendered header, once prepared
  bool head_;
  bool keep_alive_;
  const bool* request_broken_;
  bool status_staged_ = false;
  bool header_sent_ = false;
  bool body_allowed_ = true;
  bool chunked_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t written_ = 0;
  errs::Error failed_;
  std::function<void()> on_failure_;
};

}  // namespace nethttp::detail
