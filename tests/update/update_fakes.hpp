// Test pieces for the updater: an Ed25519 key that signs packages the way the maker does,
// and a cpp-httplib fake of the maker's service on loopback (plain HTTP, or HTTPS with a
// throw-away CA) whose answers each test sets.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "update/trust.hpp"

namespace velmora::test {

class UpdateKey {
 public:
  UpdateKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key_);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    public_pem_.assign(data, static_cast<std::size_t>(n));
    BIO_free(bio);
  }
  ~UpdateKey() { EVP_PKEY_free(key_); }
  UpdateKey(const UpdateKey&) = delete;
  UpdateKey& operator=(const UpdateKey&) = delete;

  [[nodiscard]] const std::string& public_pem() const { return public_pem_; }

  // Base64 of the signature over the package text of `version` and `package`.
  [[nodiscard]] std::string sign(const std::string& version, const std::string& package) const {
    update::Sha256 sha;
    sha.update(package);
    const std::string text = update::update_signed_text(version, sha.hex());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char*>(text.data()),
                   text.size());
    EVP_MD_CTX_free(ctx);
    std::string out(4 * ((length + 2) / 3), '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), signature, static_cast<int>(length));
    return out;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string public_pem_;
};

// The maker's service: `latest` answers "/api/app/latest", `package` any other path.
class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit FakeService(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : server_(std::move(server)) {
    server_->Get("/api/app/latest", [this](const httplib::Request& rq, httplib::Response& rs) {
      ++latest_requests;
      if (latest) latest(rq, rs);
    });
    server_->Get(R"(/.*)", [this](const httplib::Request& rq, httplib::Response& rs) {
      ++package_requests;
      if (package) package(rq, rs);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    server_->stop();
    thread_.join();
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

  Handler latest;
  Handler package;
  std::atomic<int> latest_requests{0};
  std::atomic<int> package_requests{0};

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace velmora::test
