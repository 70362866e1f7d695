// A stand-in for a public address in tests: an HTTP server on a loopback address that
// answers "/health" the way our download server does (with the proof for its secret), the
// way somebody else's installation would (no proof, or a wrong one), or with an internet
// provider's block page.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "delivery/health.hpp"

namespace velmora::test {

class HealthPeer {
 public:
  enum class Mode { ours, no_proof, wrong_proof, block_page };

  HealthPeer(Mode mode, std::string secret, std::string host = "127.0.0.2")
      : host_(std::move(host)) {
    server_.Get("/health", [mode, secret](const httplib::Request& req, httplib::Response& res) {
      if (mode == Mode::block_page) {
        res.set_content(kBlockPage, "text/html; charset=utf-8");
        return;
      }
      res.set_content("Velmora OK", "text/plain; charset=utf-8");
      const std::string nonce = req.get_param_value("c");
      if (mode == Mode::ours) {
        if (auto proof = delivery::health_proof(secret, nonce)) res.set_header("X-Velmora-Proof", *proof);
      } else if (mode == Mode::wrong_proof) {
        if (auto proof = delivery::health_proof("another installation", nonce))
          res.set_header("X-Velmora-Proof", *proof);
      }
    });
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("the health peer could not bind " + host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HealthPeer() {
    server_.stop();
    thread_.join();
  }
  HealthPeer(const HealthPeer&) = delete;
  HealthPeer& operator=(const HealthPeer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url() const { return "http://" + host_ + ":" + std::to_string(port_); }

  static constexpr const char* kBlockPage =
      "<html><body><h1>Bu internet sitesine erişim engellenmiştir</h1><p>5651 sayılı Kanun "
      "uyarınca koruma tedbiri uygulanmaktadır.</p></body></html>";

 private:
  std::string host_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace velmora::test
