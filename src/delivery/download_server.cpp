/*
 * Runs the life of the embedded HTTP server around one shared ServerContext. Spawning registers
 * the routes on the context, starts the engine with them, then stores the port and the engine back
 * in the context and wraps it in a handle, which forwards its calls there. The application state
 * is installed separately, and the path of its database file is kept beside it for open_reader to
 * lease readers on. Stopping, by call or by the handle's destructor, ends the package builds
 * before the engine.
 */
#include "delivery/download_server.hpp"

#include <thread>

#include <sqlite3.h>

#include "db/db_handle.hpp"
#include "delivery/server_context.hpp"

namespace velmora::delivery {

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
    // SQLite gives null or an empty name for an in-memory or temporary database; the path then
    // stays empty.
    if (const char* name = sqlite3_db_filename(guard.conn().raw(), "main")) file = name;
  }
  // The database lock ended with the block above, so it is never held here together with mutex_.
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  database_file_ = std::move(file);
}

Result<ReaderLease> ServerContext::open_reader() const {
  std::string file;
  {
    // Only the copy is made under mutex_, so a slow lease does not hold up install_state.
    std::lock_guard lock(mutex_);
    file = database_file_;
  }
  return readers_->lease(file);
}

void ServerContext::set_engine(std::unique_ptr<HttpEngine> engine) {
  std::lock_guard lock(engine_mutex_);
  engine_ = std::move(engine);
}

void ServerContext::stop() {
  // The first caller does the work; the destructor's call after an explicit stop returns here.
  if (stopping_.exchange(true)) return;
  builds_->stop();
  std::unique_ptr<HttpEngine> engine;
  {
    std::lock_guard lock(engine_mutex_);
    // Taking the engine out leaves engine_ empty and lets the stop below run without engine_mutex_
    // held.
    engine = std::move(engine_);
  }
  if (!engine) return;
  if (HttpEngine::on_worker_thread()) {
    // The last hold on the server went away inside a request: the engine is stopped from
    // a thread of its own, so that this worker can finish its answer first.
    std::thread([engine = std::move(engine)]() mutable { engine.reset(); }).detach();
    return;
  }
  engine->stop();
}

Result<std::shared_ptr<DownloadServerHandle>> spawn_download_server(std::string secret,
                                                                    std::uint16_t port,
                                                                    std::string bind_address) {
  return spawn_download_server(std::move(secret), port, std::move(bind_address), EngineLimits{});
}

Result<std::shared_ptr<DownloadServerHandle>> spawn_download_server(std::string secret,
                                                                    std::uint16_t port,
                                                                    std::string bind_address,
                                                                    const EngineLimits& limits) {
  auto context = std::make_shared<ServerContext>(std::move(secret));
  register_routes(*context);
  // The handlers hold the context by reference: the engine lives inside it and is
  // stopped (its threads joined) before the context goes.
  auto engine = HttpEngine::start(context->take_routes(), answer_status, bind_address, port, limits);
  if (!engine) return std::unexpected(engine.error());
  // Read back from the engine because a requested port 0 becomes whichever port the kernel chose.
  context->set_port((*engine)->port());
  context->set_engine(std::move(*engine));
  return std::make_shared<DownloadServerHandle>(std::move(context));
}

void install_download_server_state(DownloadServerHandle& server, AppState state) {
  server.context_->install_state(std::move(state));
}

void stop_download_server(DownloadServerHandle& server) { server.context_->stop(); }

}  // namespace velmora::delivery
