/*
 * Checks that JSON text has a narrow shape by streaming it through nlohmann's SAX parser with a
 * handler that only accepts or refuses and builds nothing. Arrays and binary values are refused.
 * An object may not repeat a key, with names compared in ASCII lower case. A value is accepted
 * only while at most max_depth objects are open around it. The handler keeps one set of seen names
 * per open object: the set is pushed when the object starts and popped when it ends.
 */
#include "desktoppreview/strict_json.hpp"

#include <exception>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "nethttp/url.hpp"

namespace desktoppreview {

namespace {

using json = nlohmann::json;

class Shape {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit Shape(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(number_integer_t) { return value(); }
  bool number_unsigned(number_unsigned_t) { return value(); }
  bool number_float(number_float_t, const string_t&) { return value(); }
  bool string(string_t&) { return value(); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (!value()) return false;
    names_.emplace_back();
    return true;
  }
  // The insert fails on a repeated name, so "Id" after "id" in the same object stops the parse;
  // the same name in a sibling object is fine because each object has its own set.
  bool key(string_t& name) { return names_.back().insert(nethttp::ascii_lower(name)).second; }
  bool end_object() {
    names_.pop_back();
    return true;
  }
  // Any array, even an empty one, ends the parse with a refusal.
  bool start_array(std::size_t) { return false; }
  bool end_array() { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  // A value sits inside as many objects as are open.
  bool value() const { return names_.size() <= max_depth_; }
  std::size_t max_depth_;
  std::vector<std::set<std::string>> names_;
};

}  // namespace

bool strict_json_shape(std::string_view text, std::size_t max_depth) {
  Shape shape(max_depth);
  try {
    // The final true makes text after the value a failure. With max_depth 1, {"a":1} passes, but
    // {"a":{"b":1}} stops at the 1, which sits inside two open objects.
    return json::sax_parse(text.begin(), text.end(), &shape, json::input_format_t::json, true);
  } catch (const std::exception&) {
    // The parser reports malformed text through parse_error; anything it
    // throws besides is a refusal all the same.
    return false;
  }
}

}  // namespace desktoppreview
