/*
 * Runs an HTTP server on libmicrohttpd, keeping slow handlers off the threads that poll the
 * sockets. on_access gathers a request into an Exchange, finds its route and either runs the
 * handler at once or suspends the connection and queues a job for Workers. The worker fills in the
 * response, marks it ready and resumes the connection, upon which on_access is called again and
 * queues the answer. A watchdog thread cuts connections whose request takes too long to arrive.
 * Polling threads, workers and watchdog share one Impl, so stop ends them in a fixed order before
 * it is freed.
 */
#include "http/http_engine.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace velmora::http {

namespace {

// A monotonic clock: setting the system time neither cuts connections early nor keeps overdue ones
// open.
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One accepted socket. `head_since` is when the request now awaited began to arrive
// (the connection's start, or the end of the previous answer), 0 while a request is
// being answered.
struct Socket {
  int fd = -1;
  // Written by the polling threads and read by the watchdog, hence atomic. It does not move while
  // bytes trickle in, so the deadline covers the whole request and not the gap between two pieces.
  std::atomic<std::int64_t> head_since{0};
  bool cut = false;  // shut down by the deadline (watchdog only)
};

// One request and its answer.
struct Exchange {
  // Kept from the request-line callback because the url that on_access gets has no query string.
  std::string uri;  // as sent: path and query
  Request request;
  Response response;
  std::string body;
  // The first call of on_access for a request brings only the head; this tells it from the later
  // ones.
  bool started = false;
  bool too_big = false;
  // Stored after the response is complete and loaded before it is read, which makes the worker's
  // writes visible to the polling thread.
  std::atomic<bool> ready{false};  // the answer is there (set by the worker)
  MHD_Connection* connection = nullptr;
};
using ExchangeSlot = std::shared_ptr<Exchange>;

// Set once in each worker's loop. It stays false on the polling threads, so a handler that runs
// inline is not on a worker thread.
thread_local bool t_on_worker = false;

// The handlers' workers: a fixed set of threads and a queue.
class Workers {
 public:
  // Fills threads_ without the lock, so it must be finished before the first submit.
  void start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { loop(); });
  }
  // False after stop, or when there are no threads: a job queued then would never run and its
  // connection would stay suspended.
  bool submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || threads_.empty()) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }
  // Jobs already queued are still run before the threads end. A worker must not call this, since
  // it would wait for itself.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

 private:
  void loop() {
    t_on_worker = true;
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Being awake with an empty queue means stopping; while jobs remain, the loop goes on even
        // after stop.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Outside the lock, so that the other workers can take jobs meanwhile.
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Lifts the soft limit as far as the hard limit allows and never lowers it: wanted 3000 with soft
// 1024 and hard 2048 gives 2048. A failure is ignored, and the server then runs with the limit it
// has.
void raise_file_limit(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// Callbacks, jobs and the watchdog hold plain pointers to this object, so it must stay at one
// address and outlive them. Routes, pages and limits are set before the threads start and only
// read afterwards, hence without a lock.
struct HttpEngine::Impl {
  std::vector<Route> routes;
  StatusPage pages;
  EngineLimits limits;
  MHD_Daemon* daemon = nullptr;
  std::uint16_t port = 0;
  Workers workers;

  // Guards stopped and is held across the resume call itself, so stop cannot slip in between a
  // worker's check and its resume.
  std::mutex resume_mutex;
  bool stopped = false;

  // Guards the set and the life of the sockets in it: the watchdog follows the pointers under this
  // lock, and a socket leaves the set before it is deleted.
  std::mutex sockets_mutex;
  std::unordered_set<Socket*> sockets;

  std::mutex watchdog_mutex;
  std::condition_variable watchdog_wake;
  bool watchdog_stop = false;
  std::thread watchdog;

  // HEAD is matched as GET. The first matching route in registration order wins, so a broad prefix
  // registered early hides later routes beneath it.
  const Route* find(const Request& req) const {
    const std::string_view method = req.method == "HEAD" ? std::string_view("GET") : std::string_view(req.method);
    for (const Route& r : routes) {
      if (r.method != method) continue;
      // A prefix needs something after it: "/a/" matches "/a/x" but not "/a/" itself.
      if (r.prefix ? req.path.starts_with(r.path) && req.path.size() > r.path.size()
                   : req.path == r.path)
        return &r;
    }
    return nullptr;
  }

  // Answers 404 without a route. An exception must not leave this function, as it would end a
  // worker thread or run into the C library.
  void run(const Route* route, Exchange& x) {
    if (!route) return pages(404, x.response);
    try {
      route->handler(x.request, x.response);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "İndirme sunucusu: %s\n", e.what());
      // Drops the status, headers or body the handler had already set, so that nothing of them
      // mixes with the error page.
      x.response = Response{};
      pages(500, x.response);
    } catch (...) {
      x.response = Response{};
      pages(500, x.response);
    }
  }

  // Closes the sockets whose request head (or form body) is overdue.
  void watch() {
    // A quarter of the deadline, at most half a second: a deadline of 1 s is checked each 250 ms,
    // one of 10 s each 500 ms. A late request is thus cut up to about one period after its
    // deadline.
    const auto period = std::min<std::chrono::milliseconds>(limits.request_deadline / 4,
                                                             std::chrono::milliseconds(500));
    std::unique_lock lock(watchdog_mutex);
    // Waiting with the predicate lets stop end the sleep at once instead of after a full period.
    while (!watchdog_wake.wait_for(lock, period, [&] { return watchdog_stop; })) {
      const std::int64_t overdue = steady_ms() - limits.request_deadline.count();
      std::lock_guard guard(sockets_mutex);
      for (Socket* s : sockets) {
        const std::int64_t since = s->head_since.load();
        // 0 means an answer is under way, which has no deadline here. A socket already cut stays
        // in the set until the library reports it closed, so cut keeps it from being shut down
        // again.
        if (since != 0 && since < overdue && !s->cut) {
          // The polling thread sees the end of the stream and closes the connection.
          shutdown(s->fd, SHUT_RDWR);
          s->cut = true;
        }
      }
    }
  }
};

namespace {

using Impl = HttpEngine::Impl;

Socket* socket_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<Socket*>(info->socket_context) : nullptr;
}

void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                   MHD_ConnectionNotificationCode code) {
  auto* impl = static_cast<Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    // Owned by the connection: the library keeps the pointer as socket context, and the closing
    // notification below deletes it.
    auto* s = new Socket;
    if (const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
      s->fd = info->connect_fd;
    // The clock starts at accept, so a client that connects and sends nothing is cut too.
    s->head_since.store(steady_ms());
    *socket_context = s;
    std::lock_guard lock(impl->sockets_mutex);
    impl->sockets.insert(s);
  } else if (auto* s = static_cast<Socket*>(*socket_context)) {
    {
      std::lock_guard lock(impl->sockets_mutex);
      impl->sockets.erase(s);
    }
    delete s;
    *socket_context = nullptr;
  }
}

// The library calls this as soon as the request line is in and hands the result to on_access and
// on_completed as con_cls. The pointer is to a heap-held shared_ptr, so that a job can take its
// own share.
void* on_request_line(void*, const char* uri, MHD_Connection*) {
  auto* slot = new ExchangeSlot(std::make_shared<Exchange>());
  (*slot)->uri = uri ? uri : "";
  return slot;
}

void on_completed(void*, MHD_Connection* connection, void** con_cls, MHD_RequestTerminationCode) {
  // Gives up only the connection's share; a job that still holds the Exchange keeps it alive.
  delete static_cast<ExchangeSlot*>(*con_cls);
  *con_cls = nullptr;
  // A kept-alive connection now awaits its next request head, under the same deadline.
  if (Socket* s = socket_of(connection)) s->head_since.store(steady_ms());
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)->emplace_back(
      key ? key : "", value ? value : "");
  return MHD_YES;
}

// The length was announced from stream->size, so a read that yields nothing before that point is
// reported as an error and the connection ends, rather than passing for a complete body.
ssize_t read_stream(void* cls, std::uint64_t position, char* buffer, std::size_t size) {
  auto* stream = static_cast<Response::Stream*>(cls);
  if (position >= stream->size) return MHD_CONTENT_READER_END_OF_STREAM;
  const long n = stream->read(position, buffer, size);
  return n > 0 ? static_cast<ssize_t>(n) : MHD_CONTENT_READER_END_WITH_ERROR;
}

// Called by the library when it lets go of the response, which may be long after queue_answer has
// returned.
void free_stream(void* cls) { delete static_cast<Response::Stream*>(cls); }

// Ranges up to this size are copied through memory rather than sent by the kernel.
constexpr std::uint64_t kSmallFileRange = 16 * 1024;

// Picks one of four sources: a small file range from memory, a larger one by descriptor, a stream
// by callback, or the body text. MHD_NO makes the library close the connection without an answer.
MHD_Result queue_answer(MHD_Connection* connection, Response& res) {
  MHD_Response* r = nullptr;
  if (res.file && res.file->length <= kSmallFileRange) {
    // A small range (a resumed download's last bytes, a probe) is read here and leaves
    // with its head in one write: through sendfile the body would follow in a second one.
    std::string body(static_cast<std::size_t>(res.file->length), '\0');
    const int fd = res.file->file->get();
    std::size_t got = 0;
    // pread may return less than asked for, so it is repeated until the range is full.
    while (got < body.size()) {
      const ssize_t n = pread(fd, body.data() + got, body.size() - got,
                              static_cast<off_t>(res.file->offset + got));
      if (n <= 0) return MHD_NO;  // the file shrank or failed under us: the connection ends
      got += static_cast<std::size_t>(n);
    }
    r = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
  } else if (res.file) {
    // The library closes the descriptor together with its response, so the UniqueFd must give it
    // up or it would be closed twice. If no response was made, it is closed here.
    const int fd = res.file->file->release();
    r = MHD_create_response_from_fd_at_offset64(res.file->length, fd,
                                                static_cast<std::uint64_t>(res.file->offset));
    if (!r) close(fd);
  } else if (res.stream) {
    // Moved to the heap because the library reads from it after this function returns; free_stream
    // deletes it, or the line below if creation failed.
    auto* stream = new Response::Stream(std::move(*res.stream));
    r = MHD_create_response_from_callback(stream->size, 64 * 1024, read_stream, stream, free_stream);
    if (!r) delete stream;
  } else {
    r = MHD_create_response_from_buffer(res.body.size(), res.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (!r) return MHD_NO;
  if (!res.content_type.empty())
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, res.content_type.c_str());
  for (const auto& [name, value] : res.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(res.status), r);
  // Drops our reference only; a queued response keeps the library's own until it is sent.
  MHD_destroy_response(r);
  return queued;
}

bool is_form(const Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  // Only the start is compared, as a parameter such as "; charset=utf-8" may follow.
  return type.starts_with("application/x-www-form-urlencoded");
}

// Called repeatedly for one request: once with the head, once per piece of the body, once with no
// data when the body is complete, and again after a worker's resume. The Exchange behind con_cls
// carries the state from call to call.
MHD_Result on_access(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* upload_data, std::size_t* upload_size, void** con_cls) {
  auto* impl = static_cast<Impl*>(cls);
  if (!*con_cls) *con_cls = on_request_line(nullptr, url, connection);
  const ExchangeSlot& slot = *static_cast<ExchangeSlot*>(*con_cls);
  Exchange& x = *slot;

  if (!x.started) {  // the head is in
    x.started = true;
    x.connection = connection;
    x.request.method = method ? method : "";
    x.request.path = url ? url : "";
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &x.request.headers);
    if (const auto q = x.uri.find('?'); q != std::string::npos)
      parse_form(std::string_view(x.uri).substr(q + 1), x.request.params);
    const std::string length = x.request.get_header_value("Content-Length");
    std::uint64_t declared = 0;
    const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), declared);
    // Refuses by the announced length before body data is stored; a number too large for 64 bits
    // or text that is no number counts as too big. Without the header, the pieces are counted as
    // they arrive.
    if (!length.empty() && (ec != std::errc{} || declared > impl->limits.max_body)) x.too_big = true;
    return MHD_YES;
  }
  if (*upload_size != 0) {
    // Once the limit is passed, later pieces are dropped even if they would fit. The upload is
    // still read to its end, and the 413 follows then. Setting the size to 0 tells the library
    // that the piece was consumed.
    if (!x.too_big && x.body.size() + *upload_size <= impl->limits.max_body)
      x.body.append(upload_data, *upload_size);
    else
      x.too_big = true;
    *upload_size = 0;
    return MHD_YES;
  }
  if (x.ready.load()) return queue_answer(connection, x.response);  // back from a worker

  // The whole request is in: no deadline while it is answered.
  if (Socket* s = socket_of(connection)) s->head_since.store(0);
  if (x.too_big) {
    impl->pages(413, x.response);
    return queue_answer(connection, x.response);
  }
  // Form fields join the query's parameters in one list, so handlers read both the same way.
  if (is_form(x.request)) parse_form(x.body, x.request.params);
  x.body.clear();
  const Route* route = impl->find(x.request);
  // A missing route needs no worker: its 404 is made right here. Inline handlers hold up the other
  // connections of this polling thread while they run.
  if (!route || (route->runs_inline && route->runs_inline(x.request))) {
    impl->run(route, x);
    return queue_answer(connection, x.response);
  }
  // Must come before submit: a quick worker could otherwise resume a connection that is not yet
  // suspended.
  MHD_suspend_connection(connection);
  // The job copies the slot, so request and response outlive the connection if it ends first. The
  // plain impl pointer holds because stop joins the workers before Impl is freed.
  const bool submitted = impl->workers.submit([impl, route, job = slot] {
    impl->run(route, *job);
    // Before the resume, because the call it triggers would otherwise find no answer and submit
    // the request a second time.
    job->ready.store(true);
    std::lock_guard lock(impl->resume_mutex);
    if (!impl->stopped) MHD_resume_connection(job->connection);
  });
  // No job will resume this connection, so it is done here; the 503 goes out through the ready
  // branch on the next call.
  if (!submitted) {
    MHD_resume_connection(connection);
    impl->pages(503, x.response);
    x.ready.store(true);
  }
  return MHD_YES;
}

}  // namespace

HttpEngine::HttpEngine(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpEngine::~HttpEngine() { stop(); }

std::uint16_t HttpEngine::port() const { return impl_->port; }

bool HttpEngine::on_worker_thread() { return t_on_worker; }

// Builds up in the order address, workers, daemon, watchdog. A failure takes down what already
// runs before Impl is freed, and comes back as an error text.
Result<std::unique_ptr<HttpEngine>> HttpEngine::start(std::vector<Route> routes, StatusPage pages,
                                                      const std::string& address,
                                                      std::uint16_t port,
                                                      const EngineLimits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->routes = std::move(routes);
  impl->pages = std::move(pages);
  impl->limits = limits;

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Takes numeric IPv4 addresses only; a host name such as "localhost" is refused.
  if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1)
    return fail(fmt::format("İndirme sunucusu başlatılamadı: {} geçerli bir adres değil", address));

  // Every connection is a descriptor, and a file being sent is one more.
  raise_file_limit(2 * static_cast<rlim_t>(limits.max_connections) + 1024);

  // Before the daemon, since requests can arrive the moment it listens, and submit refuses while
  // there are no threads.
  impl->workers.start(limits.workers);
  // SO_REUSEADDR (the engine's default) but never SO_REUSEPORT: no second program may
  // bind our port beside us and take part of our customers' requests.
  impl->daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, port, nullptr, nullptr, on_access,
      impl.get(), MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&addr),
      MHD_OPTION_THREAD_POOL_SIZE, limits.poll_threads, MHD_OPTION_CONNECTION_LIMIT,
      limits.max_connections, MHD_OPTION_LISTEN_BACKLOG_SIZE, limits.backlog,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.head_memory, MHD_OPTION_CONNECTION_TIMEOUT,
      limits.idle_timeout_seconds, MHD_OPTION_URI_LOG_CALLBACK, on_request_line, impl.get(),
      MHD_OPTION_NOTIFY_COMPLETED, on_completed, impl.get(), MHD_OPTION_NOTIFY_CONNECTION,
      on_connection, impl.get(), MHD_OPTION_END);
  if (!impl->daemon) {
    impl->workers.stop();
    return fail(fmt::format("İndirme sunucusu başlatılamadı: {}:{} adresi kullanılamıyor", address,
                            port));
  }
  // Read back because port 0 lets the system choose a free one.
  if (const MHD_DaemonInfo* info = MHD_get_daemon_info(impl->daemon, MHD_DAEMON_INFO_BIND_PORT))
    impl->port = info->port;
  // Stays valid when the unique_ptr is moved into the engine below, since the object itself does
  // not move.
  Impl* raw = impl.get();
  try {
    impl->watchdog = std::thread([raw] { raw->watch(); });
  } catch (const std::system_error&) {
    MHD_stop_daemon(impl->daemon);
    impl->workers.stop();
    return fail("İndirme sunucusu başlatılamadı: iş parçacığı açılamadı");
  }
  return std::unique_ptr<HttpEngine>(new HttpEngine(std::move(impl)));
}

// A repeated call returns at once, so the destructor may follow an explicit stop. It must not run
// on a worker thread, which would then join itself.
void HttpEngine::stop() {
  {
    std::lock_guard lock(impl_->resume_mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;  // from here on no worker resumes a connection
  }
  {
    std::lock_guard lock(impl_->watchdog_mutex);
    impl_->watchdog_stop = true;
  }
  impl_->watchdog_wake.notify_all();
  // Ended before the daemon, so no socket is shut down by the watchdog while the daemon closes its
  // connections.
  if (impl_->watchdog.joinable()) impl_->watchdog.join();
  MHD_stop_daemon(impl_->daemon);
  impl_->daemon = nullptr;
  // Last, when no polling thread can submit any more. Jobs left in the queue still run their
  // handlers, but their connections are not resumed.
  impl_->workers.stop();
}

}  // namespace velmora::http
