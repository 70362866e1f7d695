#include "delivery/download_server.hpp"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>

#include <sys/socket.h>

#include <sqlite3.h>

#include "db/db_handle.hpp"
#include "delivery/server_context.hpp"

namespace velmora::delivery {

namespace {

// One thread per connection, at most kMaxConnections at once: a further connection
// waits in the accept loop until one ends. shutdown() (run by the server thread after
// the accept loop has returned) waits for the connections still open; they end at their
// next request or chunk once the server is stopping.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return active_ < kMaxConnections; });
      ++active_;
    }
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        finished();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve this connection on the accept thread instead.
      fn();
      finished();
    }
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return active_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t active_ = 0;
};

}  // namespace

DownloadServerHandle::DownloadServerHandle(std::shared_ptr<ServerContext> context)
    : context_(std::move(context)) {}

DownloadServerHandle::~DownloadServerHandle() { context_->stop(); }

std::uint16_t DownloadServerHandle::port() const { return context_->port(); }

const std::string& DownloadServerHandle::secret() const { return context_->secret(); }

std::optional<AppState> DownloadServerHandle::state() const { return context_->state(); }

std::shared_ptr<PackageBuilds> DownloadServerHandle::builds() const { return context_->builds(); }

void DownloadServerHandle::set_web_verification(WebVerification handler) {
  context_->set_web_verification(std::move(handler));
}

void ServerContext::install_state(AppState state) {
  std::string file;
  if (state.db) {
    auto guard = state.db->lock();
    if (const char* name = sqlite3_db_filename(guard.conn().raw(), "main")) file = name;
  }
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  database_file_ = std::move(file);
}

Result<db::Connection> ServerContext::open_reader() const {
  std::string file;
  {
    std::lock_guard lock(mutex_);
    file = database_file_;
  }
  if (file.empty()) return fail("Veritabanı henüz açık değil");
  auto conn = db::Connection::open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!conn) return conn;
  if (auto set = conn->execute_batch("PRAGMA busy_timeout = 5000;"); !set)
    return std::unexpected(set.error());
  return conn;
}

Result<std::shared_ptr<DownloadServerHandle>> spawn_download_server(std::string secret,
                                                                    std::uint16_t port,
                                                                    std::string bind_address) {
  auto context = std::make_shared<ServerContext>(std::move(secret));
  httplib::Server& server = context->server;
  server.new_task_queue = [] { return new ConnectionThreads; };
  // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, which would let a second
  // program bind our port beside us and take part of our customers' requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_max_count(100);
  server.set_keep_alive_timeout(5);
  server.set_read_timeout(30);
  server.set_write_timeout(60);  // a phone on a slow line may stall for a while
  server.set_payload_max_length(1 << 20);
  register_routes(*context);

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(bind_address);
  } else if (!server.bind_to_port(bind_address, port)) {
    bound = -1;
  }
  if (bound <= 0)
    return fail(fmt::format("İndirme sunucusu başlatılamadı: {}:{} adresi kullanılamıyor",
                            bind_address, port));
  context->set_port(static_cast<std::uint16_t>(bound));

  try {
    // The thread keeps the context alive until the last connection has ended.
    std::thread([context] { context->server.listen_after_bind(); }).detach();
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
  // stop() is only heard once the accept loop runs: wait for it (it starts at once).
  for (int i = 0; i < 2000 && !server.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return std::make_shared<DownloadServerHandle>(std::move(context));
}

void install_download_server_state(DownloadServerHandle& server, AppState state) {
  server.context_->install_state(std::move(state));
}

void stop_download_server(DownloadServerHandle& server) { server.context_->stop(); }

}  // namespace velmora::delivery
