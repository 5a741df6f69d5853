// Test fixtures for outbound HTTP: a throw-away certificate authority with a
// leaf certificate for localhost/127.0.0.1, and a fake upstream server (plain
// or TLS) with one blocking thread per connection, so a test can script
// exactly what the server sends and when.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nethttp::testkit {

// PEM text for a throw-away PKI: a server loads cert_pem and key_pem, and a client trusts ca_pem.
struct TestPki {
  std::string ca_pem;    // the authority clients trust
  std::string cert_pem;  // leaf, by default for DNS:localhost, IP:127.0.0.1
  std::string key_pem;
};

namespace detail {

// Copies what has been written to a memory BIO into a string; the BIO keeps its buffer, and the
// caller still frees the BIO.
inline std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

inline void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test pki: ") + what);
}

// Builds one extension from OpenSSL's config-string syntax, with cert as subject and issuer as
// issuer so that "hash" key identifiers can be computed. It then appends the extension and frees
// the local one.
inline void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// The certificate is valid from an hour ago to seven days ahead. With no issuer it is self-signed:
// its own subject becomes the issuer name and its own key signs it. With ca set it gets CA
// constraints and signing usages; otherwise san fills the subject alternative names and the key is
// limited to server authentication.
inline X509* make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial, bool ca,
                       const char* san) {
  X509* cert = X509_new();
  // The value 2 means an X.509 v3 certificate, which the extensions below require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (ca) {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert, signer, NID_subject_alt_name, san);
    add_ext(cert, signer, NID_ext_key_usage, "serverAuth");
  }
  // Signs with SHA-256 using issuer_key when one is given, otherwise with the certificate's own
  // key.
  check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "sign");
  return cert;
}

}  // namespace detail

// A fresh authority and leaf, made with OpenSSL at test time.
inline TestPki make_test_pki(const char* subject_alt_names = "DNS:localhost,IP:127.0.0.1") {
  EVP_PKEY* ca_key = EVP_EC_gen("P-256");
  EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
  detail::check(ca_key && leaf_key, "key generation");
  // The authority is self-signed with serial 1, and the leaf, serial 2, is signed by it. Example:
  // passing "DNS:example.test" gives a leaf that covers neither localhost nor 127.0.0.1.
  X509* ca = detail::make_cert(ca_key, "Corvane Test CA", nullptr, nullptr, 1, true, nullptr);
  X509* leaf = detail::make_cert(leaf_key, "localhost", ca, ca_key, 2, false, subject_alt_names);
  TestPki pki;
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, ca);
  pki.ca_pem = detail::bio_text(b);
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, leaf);
  pki.cert_pem = detail::bio_text(b);
  BIO_free(b);
  b = BIO_new(BIO_s_mem());
  // The leaf key is written as unencrypted PEM. The authority's key is never exported, so nothing
  // else can be signed with it once this returns.
  PEM_write_bio_PrivateKey(b, leaf_key, nullptr, nullptr, 0, nullptr, nullptr);
  pki.key_pem = detail::bio_text(b);
  BIO_free(b);
  // Every OpenSSL object is freed here; only the PEM copies survive.
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(leaf_key);
  EVP_PKEY_free(ca_key);
  return pki;
}

// An io_context with its own thread, for objects that must outlive the
// servers they talk to (a client transport's connections run here).
class IoThread {
 public:
  // Members start in declaration order, so io_ and the work guard exist before the thread calls
  // run. The guard keeps run from returning while no work is queued.
  IoThread() : guard_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  // Drops the guard and stops the context so run returns, then joins the thread; handlers still
  // queued are not run.
  ~IoThread() {
    guard_.reset();
    io_.stop();
    thread_.join();
  }
  boost::asio::io_context& io() { return io_; }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// One request as the server parsed it, copied so a test can inspect it after the connection is
// gone.
struct SeenRequest {
  std::string method;
  std::string target;
  boost::beast::http::fields headers;
  std::string body;
  bool chunked = false;
  std::size_t connection = 0;  // which accepted connection carried it (1-based)
};

// A loopback HTTP/1.1 server for tests. The constructor binds a kernel-chosen port and starts an
// accept thread, and each accepted socket gets its own thread. That thread optionally performs a
// TLS handshake, then reads requests one by one, records each in seen_ and passes it to the
// handler. Tests wait with wait_requests and wait_idle. stop, also run by the destructor, shuts
// down every socket so the threads unblock, then joins them.
class FakeUpstream {
 public:

  // One accepted connection, driven by the handler on its own thread.
  class Conn {
   public:
    Conn(FakeUpstream& owner, boost::asio::ip::tcp::socket socket, std::size_t number)
        : owner_(owner), socket_(std::move(socket)), number_(number) {}

    // Writes raw bytes; false once the peer is gone.
    bool write(std::string_view raw) {
      // Writes all of raw through TLS when serve has set tls_, otherwise straight to the socket.
      boost::system::error_code ec;
      if (tls_)
        boost::asio::write(*tls_, boost::asio::buffer(raw.data(), raw.size()), ec);
      else
        boost::asio::write(socket_, boost::asio::buffer(raw.data(), raw.size()), ec);
      return !ec;
    }

    // A complete response with Content-Length.
    bool respond(unsigned status, std::vector<std::pair<std::string, std::string>> headers, std::string_view body,
                 bool with_length = true) {
      // Headers go out in the given order, unchecked, and Content-Length follows them when
      // with_length is set; a caller that supplies its own should pass false. With false and no
      // framing header, the body ends only when the connection closes.
      std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
      for (auto& [k, v] : headers) text += k + ": " + v + "\r\n";
      if (with_length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      text += "\r\n";
      text.append(body);
      return write(text);
    }

    // Blocks until the peer closes the connection or the server stops.
    void wait_closed() {
      char c;
      boost::system::error_code ec;
      for (;;) {
        // Reads and drops one byte at a time; end of stream, any error, or the shutdown in stop
        // ends the wait.
        std::size_t n = tls_ ? tls_->read_some(boost::asio::buffer(&c, 1), ec) : socket_.read_some(boost::asio::buffer(&c, 1), ec);
        if (ec || n == 0) return;
      }
    }

    std::size_t number() const { return number_; }

   private:
    friend class FakeUpstream;
    // Status codes not listed here get the reason text "Status".
    static std::string reason(unsigned status) {
      switch (status) {
        case 100: return "Continue";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 204: return "No Content";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Status";
      }
    }
    // Reads one whole request with no cap on body size. buffer_ lives in the Conn, so bytes read
    // past one request, such as a pipelined next one, are kept for the next call.
    bool read(boost::beast::http::request<boost::beast::http::string_body>& req) {
      boost::system::error_code ec;
      boost::beast::http::request_parser<boost::beast::http::string_body> parser;
      parser.body_limit(boost::none);
      if (tls_)
        boost::beast::http::read(*tls_, buffer_, parser, ec);
      else
        boost::beast::http::read(socket_, buffer_, parser, ec);
      if (ec) return false;
      // chunked_ is read before release hands the message out of the parser.
      chunked_ = parser.chunked();
      req = parser.release();
      return true;
    }

    FakeUpstream& owner_;
    boost::asio::ip::tcp::socket socket_;
    // Refers to socket_, which is declared earlier and so is destroyed after this stream.
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
    boost::beast::flat_buffer buffer_;
    std::size_t number_;
    bool chunked_ = false;
  };

  // Called for each request; return false to close the connection after it.
  using Handler = std::function<bool(Conn&, const SeenRequest&)>;

  explicit FakeUpstream(Handler handler, std::optional<TestPki> pki = std::nullopt)
      : handler_(std::move(handler)), acceptor_(io_) {
    namespace asio = boost::asio;
    if (pki) {
      tls_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      tls_->use_certificate_chain(asio::buffer(pki->cert_pem));
      tls_->use_private_key(asio::buffer(pki->key_pem), asio::ssl::context::pem);
    }
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~FakeUpstream() { stop(); }

  // exchange makes stop run only once, whether called by the test or the destructor. Shutting down
  // the listening socket unblocks accept, and shutting down each open connection ends reads
  // blocked in serve. The accept thread is joined before threads_ is taken, so no thread is added
  // after the swap. The joins happen outside the lock because each ending serve thread takes mu_.
  void stop() {
    if (stopped_.exchange(true)) return;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    {
      std::lock_guard lock(mu_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    accept_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  unsigned short port() const { return port_; }
  std::size_t connections() const { return accepted_.load(); }
  // Returns a copy, so the caller never holds mu_.
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Waits until `n` requests have arrived (or the timeout passed).
  bool wait_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
  }
  // Waits until every connection thread has ended.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return open_fds_.empty(); });
  }

 private:
  void accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      boost::asio::ip::tcp::socket s(io_);
      acceptor_.accept(s, ec);
      // On error or after stop the loop ends, and a socket accepted at that moment is closed by
      // its destructor.
      if (ec || stopped_) return;
      const auto number = ++accepted_;
      // The fd and the thread are added under one lock, so stop sees both or neither.
      std::lock_guard lock(mu_);
      open_fds_.push_back(s.native_handle());
      threads_.emplace_back([this, sock = std::move(s), number]() mutable { serve(std::move(sock), number); });
    }
  }

  void serve(boost::asio::ip::tcp::socket s, std::size_t number) {
    // The fd is taken before the socket moves into Conn, so it can be removed from open_fds_ at
    // the end.
    const int fd = s.native_handle();
    {
      // Conn lives in this inner block, so its TLS stream and socket are gone before the fd leaves
      // open_fds_ and wait_idle can return.
      Conn c(*this, std::move(s), number);
      bool ok = true;
      if (tls_) {
        c.tls_ = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>>(c.socket_, *tls_);
        boost::system::error_code ec;
        // A failed handshake skips the request loop and goes straight to closing.
        c.tls_->handshake(boost::asio::ssl::stream_base::server, ec);
        ok = !ec;
      }
      while (ok && !stopped_) {
        boost::beast::http::request<boost::beast::http::string_body> req;
        // Ends on peer close, a parse error or the shutdown in stop.
        if (!c.read(req)) break;
        SeenRequest seen;
        seen.method = std::string(req.method_string());
        seen.target = std::string(req.target());
        seen.headers = req.base();
        seen.body = req.body();
        seen.chunked = c.chunked_;
        seen.connection = number;
        {
          std::lock_guard lock(mu_);
          seen_.push_back(seen);
        }
        cv_.notify_all();
        if (!handler_(c, seen)) break;
      }
      boost::system::error_code ignored;
      c.socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      c.socket_.close(ignored);
    }
    {
      std::lock_guard lock(mu_);
      std::erase(open_fds_, fd);
    }
    cv_.notify_all();
  }

  Handler handler_;
  // io_ only gives sockets an executor and is never run, since every call here blocks; it must be
  // declared before acceptor_, which is built from it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  unsigned short port_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<std::size_t> accepted_{0};
  // mu_ guards open_fds_, threads_ and seen_, and cv_ is notified when seen_ grows and when a
  // connection ends.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::vector<SeenRequest> seen_;
  std::thread accept_thread_;
};

}  // namespace nethttp::testkit
