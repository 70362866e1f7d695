// The download server's routes, registered in one place.
#include <httplib.h>

#include "delivery/health.hpp"
#include "delivery/server_context.hpp"

namespace velmora::delivery {

namespace {

void health(const ServerContext& context, const httplib::Request& req, httplib::Response& res) {
  if (req.has_param("c")) {
    if (auto proof = health_proof(context.secret(), req.get_param_value("c")))
      res.set_header(std::string(kProofHeader), *proof);
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(kHealthBody), "text/plain; charset=utf-8");
}

}  // namespace

void register_routes(ServerContext& context) {
  httplib::Server& server = context.server;
  server.Get("/health", [&context](const httplib::Request& req, httplib::Response& res) {
    health(context, req, res);
  });
}

}  // namespace velmora::delivery
