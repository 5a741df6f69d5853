// POST /desktop/save, /desktop/open and /desktop/print: the host's file and
// window actions.
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "errs/log.hpp"
#include "handlers.hpp"
#include "nethttp/url.hpp"

namespace desktophost::detail {

namespace dp = desktoppreview;

namespace {

constexpr const char* kSaveUnavailable = "文件保存不可用";
constexpr const char* kSaveTooLargeMessage = "文件超过 1024 MB，无法保存";
constexpr const char* kBadLink = "不支持的链接类型";
constexpr const char* kNoBrowser = "外部浏览器不可用";
constexpr const char* kBadPrintID = "打印请求标识无效";
constexpr const char* kNoPrint = "打印不可用";

// What the page is told when a save fails for any reason but size. The
// error itself names host paths; it goes to the log, not to the page.
constexpr const char* kSaveFailed = "文件保存失败，请检查保存位置后重试";

// A body that fails once more than `limit` bytes were read from it.
class LimitedBody final : public nethttp::BodyReader {
 public:
  // Holds the inner reader by reference, so the inner body must outlive this wrapper. read_ counts
  // every byte the inner reader has delivered so far.
  LimitedBody(nethttp::BodyReader& inner, std::uint64_t limit) : inner_(inner), limit_(limit) {}
  nethttp::Task<errs::Result<std::size_t>> read_some(nethttp::asio::mutable_buffer buffer) override {
    // Once the limit has been passed, every later call fails at once without reading the inner
    // body again.
    if (read_ > limit_) co_return errs::Error(kSaveTooLarge);
    // Never ask for more than one byte past the limit.
    const std::uint64_t room = limit_ + 1 - read_;
    // Shrinking only happens when the buffer is larger than room, so the cast cannot truncate.
    if (buffer.size() > room) buffer = nethttp::asio::buffer(buffer.data(), static_cast<std::size_t>(room));
    auto n = co_await inner_.read_some(buffer);
    // Inner errors pass through unchanged and do not advance read_.
    if (!n) co_return n;
    read_ += *n;
    // Example: limit 10, read_ 7, the inner reader returns 4: read_ becomes 11 and the call fails
    // even though the bytes were copied. Exactly 10 bytes followed by end of body succeeds.
    if (read_ > limit_) co_return errs::Error(kSaveTooLarge);
    co_return n;
  }
  errs::Error close() override { return inner_.close(); }

 private:
  nethttp::BodyReader& inner_;
  std::uint64_t limit_;
  std::uint64_t read_ = 0;
};

}  // namespace

// ---- POST /desktop/save ----

nethttp::Task<void> save(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  // Without a save callback the endpoint answers 501 before touching the body.
  if (!c.save) {
    co_await fail(w, 501, kSaveUnavailable);
    co_return;
  }
  // A zero save_limit in the config means the default kSaveLimit.
  const std::uint64_t limit = c.save_limit ? c.save_limit : kSaveLimit;
  // A declared length over the limit is refused before reading. A missing or understated length is
  // still caught by LimitedBody while the body streams.
  if (r.content_length && *r.content_length > limit) {
    co_await fail(w, 413, kSaveTooLargeMessage);
    co_return;
  }
  LimitedBody body(*r.body, limit);
  // The cleaned name is both handed to the save callback and echoed back in the reply.
  const std::string name = safe_filename(query_value(r.raw_query, "filename"));
  const SaveResult result = co_await c.save(name, body);
  if (result.error) {
    // The size failure is recognised by its identity, so it maps to 413. Every other failure maps
    // to 400 with a fixed message.
    if (result.error.is(kSaveTooLarge)) {
      errs::log::warn("save refused: the body passed the size limit");
      co_await fail(w, 413, kSaveTooLargeMessage);
    } else {
      errs::log::warn("save failed: " + result.error.text());
      co_await fail(w, 400, kSaveFailed);
    }
    co_return;
  }
  // A cancelled save writes no operation log entry, but still answers 200 with cancelled set.
  if (!result.cancelled) {
    // The page is not told: the file is saved, only its log entry is missing.
    if (auto e = c.service->add_log("file.save", "已保存导出文件"); e) errs::log::warn("operation log: " + e.text());
  }
  Json data = Json::object();
  data["cancelled"] = result.cancelled;
  data["filename"] = name;
  co_await write_envelope(w, 200, data, "");
}

// ---- POST /desktop/open, /desktop/print ----

nethttp::Task<void> open(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string link;
  // Only the "url" field is accepted. Any other field makes decode fail, which answers 400.
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decode_fields(v, {{"url", [&](const Json& m) { return set_string(m, link); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  auto parsed = nethttp::parse_url(link);
  // The link must parse, carry a host and no userinfo, and use http or https. Boost.URL must
  // accept it as well before it is used.
  if (!parsed || parsed->host.empty() || parsed->has_userinfo || (parsed->scheme != "https" && parsed->scheme != "http")) {
    co_await fail(w, 400, kBadLink);
    co_return;
  }
  auto uri = boost::urls::parse_uri(link);
  if (!uri) {
    co_await fail(w, 400, kBadLink);
    co_return;
  }
  // The browser check comes after validation, so a bad link is reported first even when no browser
  // is available.
  if (!c.open_url) {
    co_await fail(w, 400, kNoBrowser);
    co_return;
  }
  // normalize_scheme lowercases only the scheme; the rest of the link is passed to open_url as
  // parsed.
  boost::urls::url normal(*uri);
  normal.normalize_scheme();
  const std::string text(normal.buffer());
  // Unlike save, the callback's error text is shown to the page as it stands.
  if (auto e = c.open_url(text); e) {
    const std::string message = e.text();
    co_await fail(w, 400, message);
    co_return;
  }
  const Json none;
  co_await write_envelope(w, 200, none, "");
}

nethttp::Task<void> print(const Config& c, nethttp::Request& r, nethttp::ResponseWriter& w) {
  std::string id;
  const std::function<errs::Error(const Json&)> bind = [&](const Json& v) {
    return decode_fields(v, {{"requestId", [&](const Json& m) { return set_string(m, id); }}});
  };
  if (auto e = co_await decode(r, bind); e) {
    co_await fail(w, 400, kBadRequest);
    co_return;
  }
  // The id is validated before checking whether printing is available.
  if (!valid_print_request_id(id)) {
    co_await fail(w, 400, kBadPrintID);
    co_return;
  }
  if (!c.print) {
    co_await fail(w, 400, kNoPrint);
    co_return;
  }
  if (auto e = c.print(id); e) {
    const std::string message = e.text();
    co_await fail(w, 400, message);
    co_return;
  }
  const Json none;
  co_await write_envelope(w, 200, none, "");
}

}  // namespace desktophost::detail
