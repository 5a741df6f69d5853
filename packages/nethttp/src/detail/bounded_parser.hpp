// Beast's message parser with one more check: Beast's fields hold a name or
// a value of at most 64 KiB and throw past it, from inside a read's
// completion where nothing can catch it. Such a field (in a header or a
// trailer) is an error of the message here instead.
#pragma once

#include <boost/beast/http.hpp>
#include <cstdint>
#include <limits>

namespace nethttp::detail {

template <bool isRequest>
class bounded_parser : public boost::beast::http::parser<isRequest, boost::beast::http::buffer_body> {
 public:
  // Beast stores each name and value with two bytes more in a 16-bit length.
  static constexpr std::size_t max_field_part = std::numeric_limits<std::uint16_t>::max() - 2;

 private:
  void on_field_impl(boost::beast::http::field name, boost::beast::string_view name_string,
                     boost::beast::string_view value, boost::system::error_code& ec) override {
    if (name_string.size() > max_field_part || value.size() > max_field_part) {
      ec = boost::beast::http::error::header_limit;
      return;
    }
    this->get().insert(name, name_string, value);
  }

  // An answer's reason phrase is not kept: nothing reads it (answers go out
  // with the standard phrase), and keeping it cost an allocation per answer.
  void on_response_impl(int code, boost::beast::string_view, int version, boost::system::error_code& ec) override {
    ec = {};
    if constexpr (!isRequest) {
      this->get().result(code);
      this->get().version(version);
    }
  }
};

using request_parser = bounded_parser<true>;
using response_parser = bounded_parser<false>;

}  // namespace nethttp::detail
