#include "platform/http_bridge.hpp"

#include <sys/random.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/host_calls.hpp"

namespace velmora::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The cookie's name carries the bridge's port: cookies do not keep ports apart, so a page
// on another 127.0.0.1 port must not find ours under the name it would look for.
constexpr std::string_view kCookiePrefix = "velmora_bridge_";
constexpr std::string_view kForbidden = "Yasak";

std::string random_token() {
  unsigned char bytes[32];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string cookie_name(int port) { return fmt::format("{}{}", kCookiePrefix, port); }

std::string cookie_token(const httplib::Request& request, std::string_view name) {
  std::string header = request.get_header_value("Cookie");
  std::string_view cookies = header;
  while (!cookies.empty()) {
    size_t end = cookies.find(';');
    std::string_view item = cookies.substr(0, end);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.starts_with(name) && item.size() > name.size() && item[name.size()] == '=')
      return std::string(item.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    cookies.remove_prefix(end + 1);
  }
  return {};
}

// One open event stream.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> messages;
  bool closed = false;
};

// Where one call waits for the core's answer.
struct Pending {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::string> answer;
};

}  // namespace

struct HttpBridge::Impl {
  HttpBridgeOptions options;
  std::string token = random_token();
  int port = 0;
  std::string host_header;
  std::string origin;
  std::shared_ptr<QueuedDialogs> dialogs = std::make_shared<QueuedDialogs>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::unique_ptr<HostCalls> host_calls;
  httplib::Server server;
  std::thread listener;
  std::atomic<bool> stopping{false};
  std::mutex subscribers_mutex;
  std::vector<std::shared_ptr<Subscriber>> subscribers;

  const AssetTable& assets() const {
    return options.assets ? *options.assets : embedded_assets();
  }

  bool allowed(const httplib::Request& request) const {
    if (request.method == "OPTIONS") return false;  // no preflight ever succeeds
    if (request.get_header_value("Host") != host_header) return false;
    if (request.has_header("Origin") && request.get_header_value("Origin") != origin) return false;
    for (const std::string& offered :
         {request.get_header_value("X-Velmora-Token"), request.get_param_value("token"),
          cookie_token(request, cookie_name(port))})
      if (same_secret(offered, token)) return true;
    return false;
  }

  void routes();
  void serve_call(const std::string& name, const httplib::Request& request, httplib::Response& response);
  void serve_events(httplib::Response& response);
  void serve_file(const httplib::Request& request, httplib::Response& response);
  void serve_asset(const httplib::Request& request, httplib::Response& response);
};

void HttpBridge::Impl::routes() {
  server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    // Answers travel over loopback only: compressing them again for every request (the
    // library would, with Brotli's slowest setting) costs far more than it saves.
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    if (allowed(request)) return httplib::Server::HandlerResponse::Unhandled;
    response.status = 403;
    response.set_content(std::string(kForbidden), "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post(R"(/ipc/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
    serve_call(request.matches[1], request, response);
  });
  server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
    serve_events(response);
  });
  server.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
    serve_file(request, response);
  });
  server.Post("/test/dialog", [this](const httplib::Request& request, httplib::Response& response) {
    json value = json::parse(request.body, nullptr, false);
    if (value.is_discarded()) {
      response.status = 400;
      return;
    }
    dialogs->push(std::move(value));
    response.status = 204;
  });
  server.Get("/test/opened", [this](const httplib::Request&, httplib::Response& response) {
    json list = json::array();
    for (const auto& call : opener->calls()) list.push_back({{"call", call.call}, {"target", call.target}});
    response.set_content(list.dump(-1, ' ', false, json::error_handler_t::replace),
                         "application/json; charset=utf-8");
  });
  server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
    serve_asset(request, response);
  });
}

void HttpBridge::Impl::serve_call(const std::string& name, const httplib::Request& request,
                                  httplib::Response& response) {
  auto pending = std::make_shared<Pending>();
  Reply reply = [pending](std::string answer) {
    std::lock_guard lock(pending->mutex);
    if (pending->answer) return;
    pending->answer = std::move(answer);
    pending->answered.notify_all();
  };
  std::string args = request.body.empty() ? std::string("{}") : request.body;
  if (std::string_view(name).starts_with(kHostCallPrefix)) {
    host_calls->handle(name, args, reply);
  } else if (options.invoke) {
    options.invoke(name, std::move(args), reply);
  } else {
    reply(reject_answer(fmt::format("Command {} not found", name)));
  }

  std::unique_lock lock(pending->mutex);
  while (!pending->answer && !stopping)
    pending->answered.wait_for(lock, 100ms);
  response.set_header("Cache-Control", "no-store");
  if (!pending->answer) {
    response.status = 503;
    return;
  }
  response.set_content(*pending->answer, "application/json; charset=utf-8");
}

void HttpBridge::Impl::serve_events(httplib::Response& response) {
  auto subscriber = std::make_shared<Subscriber>();
  {
    std::lock_guard lock(subscribers_mutex);
    if (stopping) {
      response.status = 503;
      return;
    }
    subscribers.push_back(subscriber);
  }
  response.set_header("Cache-Control", "no-store");
  response.set_chunked_content_provider(
      "text/event-stream",
      [subscriber, greeted = false](size_t, httplib::DataSink& sink) mutable {
        std::string chunk;
        if (!greeted) {
          greeted = true;  // tells the client at once that the stream is open
          chunk = ": velmora\n\n";
        } else {
          std::unique_lock lock(subscriber->mutex);
          subscriber->changed.wait_for(lock, 15s, [&] {
            return subscriber->closed || !subscriber->messages.empty();
          });
          if (subscriber->closed) {
            sink.done();
            return true;
          }
          while (!subscriber->messages.empty()) {
            chunk += subscriber->messages.front();
            subscriber->messages.pop_front();
          }
          if (chunk.empty()) chunk = ": keep-alive\n\n";
        }
        return sink.write(chunk.data(), chunk.size());
      },
      [this, subscriber](bool) {
        std::lock_guard lock(subscribers_mutex);
        std::erase(subscribers, subscriber);
      });
}

void HttpBridge::Impl::serve_file(const httplib::Request& request, httplib::Response& response) {
  const FileScope scope = options.file_roots ? options.file_roots() : FileScope{};
  auto path = resolve_in_scope(request.get_param_value("path"), scope, "");
  std::error_code error;
  if (!path || !fs::is_regular_file(*path, error)) {
    response.status = 404;
    return;
  }
  auto size = fs::file_size(*path, error);
  auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
  if (error || !*file) {
    response.status = 404;
    return;
  }
  response.set_header("Cache-Control", "no-store");
  // A local file is never run as a page of ours, whatever it holds.
  response.set_header("Content-Security-Policy", "default-src 'none'");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content_provider(
      size, file_mime_type(*path), [file](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        file->seekg(static_cast<std::streamoff>(offset));
        file->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
        std::streamsize got = file->gcount();
        return got > 0 && sink.write(buffer, static_cast<size_t>(got));
      });
}

void HttpBridge::Impl::serve_asset(const httplib::Request& request, httplib::Response& response) {
  const Asset* asset = assets().find(request.path);
  if (!asset) {
    response.status = 404;
    response.set_content("Bulunamadı", "text/plain; charset=utf-8");
    return;
  }
  response.set_header("X-Content-Type-Options", "nosniff");
  if (asset->path == "/index.html") {
    const std::vector<std::string> services =
        options.service_addresses ? options.service_addresses() : std::vector<std::string>{};
    response.set_header("Content-Security-Policy",
                        fmt::format("{}; frame-ancestors 'none'",
                                    content_security_policy(services)));
    response.set_header("Cache-Control", "no-store");
    response.set_header("Set-Cookie",
                        fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name(port), token));
    response.set_content(prepare_index_html(asset->data, token, services), std::string(asset->mime));
    return;
  }
  response.set_content(asset->data.data(), asset->data.size(), std::string(asset->mime));
}

HttpBridge::HttpBridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<HttpBridge>> HttpBridge::start(HttpBridgeOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  if (impl->options.opener) impl->opener = impl->options.opener;
  impl->host_calls =
      std::make_unique<HostCalls>(impl->dialogs, impl->opener, impl->options.grants, impl->options.exit);
  // Event streams and long commands each hold a thread for as long as they last.
  impl->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  impl->server.set_payload_max_length(64 * 1024 * 1024);
  impl->routes();

  int port = impl->options.port;
  if (port == 0) {
    port = impl->server.bind_to_any_port("127.0.0.1");
  } else if (!impl->server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0)
    return fail(fmt::format("HTTP köprüsü 127.0.0.1:{} adresini açamadı", impl->options.port));
  impl->port = port;
  impl->host_header = fmt::format("127.0.0.1:{}", port);
  impl->origin = "http://" + impl->host_header;
  Impl* raw = impl.get();
  impl->listener = std::thread([raw] { raw->server.listen_after_bind(); });
  return std::unique_ptr<HttpBridge>(new HttpBridge(std::move(impl)));
}

HttpBridge::~HttpBridge() { stop(); }

int HttpBridge::port() const { return impl_->port; }
const std::string& HttpBridge::token() const { return impl_->token; }

std::string HttpBridge::url() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->token);
}

QueuedDialogs& HttpBridge::dialogs() { return *impl_->dialogs; }
RecordingOpener& HttpBridge::opener() { return *impl_->opener; }

void HttpBridge::emit(std::string_view event, std::string payload_json) {
  // Checked, and written again in the order it came (a tunnel-status keeps its key order).
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(payload_json, nullptr, false);
  if (payload.is_discarded() || event.find_first_of("\r\n") != std::string_view::npos) return;
  std::string message = fmt::format("event: {}\ndata: {}\n\n", event,
                                    payload.dump(-1, ' ', false, json::error_handler_t::replace));
  std::lock_guard lock(impl_->subscribers_mutex);
  for (auto& subscriber : impl_->subscribers) {
    std::lock_guard sub_lock(subscriber->mutex);
    subscriber->messages.push_back(message);
    subscriber->changed.notify_all();
  }
}

void HttpBridge::stop() {
  if (impl_->stopping.exchange(true)) return;
  {
    std::lock_guard lock(impl_->subscribers_mutex);
    for (auto& subscriber : impl_->subscribers) {
      std::lock_guard sub_lock(subscriber->mutex);
      subscriber->closed = true;
      subscriber->changed.notify_all();
    }
  }
  impl_->server.stop();
  if (impl_->listener.joinable()) impl_->listener.join();
}

Result<int> parse_bridge_address(std::string_view value) {
  constexpr std::string_view kHost = "127.0.0.1:";
  int port = -1;
  if (value.starts_with(kHost)) {
    std::string_view digits = value.substr(kHost.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) port = -1;
  }
  if (port < 0 || port > 65535)
    return fail(fmt::format("--http-bridge yalnızca 127.0.0.1:PORT biçiminde bir adres alır: {}", value));
  return port;
}

}  // namespace velmora::platform
