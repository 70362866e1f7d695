// The window's two URI schemes: velmora://app/ serves the embedded front end, and
// velmora-file://localhost/<percent-encoded absolute path> serves a local picture when it
// lies inside one of the allowed folders.
#include <string>

#include <fmt/format.h>

#include "platform/gtk_support.hpp"

namespace velmora::platform::gtk {
namespace fs = std::filesystem;

namespace {

// The page gets the same answer whether a file is missing, unreadable or outside the allowed
// folders. The request takes what it needs from the error, so it is freed here.
void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Bulunamadı");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers a request with a stream that stays the caller's to release. A length of -1 means
// unknown, and an empty policy leaves out the Content-Security-Policy header.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
            const std::string& mime, std::string_view policy) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them, not from the call above.
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The percent-decoded path of `uri` when its host is `host`.
std::optional<std::string> path_for_host(const char* uri, std::string_view host) {
  // The flag keeps the path percent-encoded, so percent_decode below decodes it exactly once:
  // %2541 becomes %41 and not A.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return std::nullopt;
  const char* found = g_uri_get_host(parsed);
  std::optional<std::string> path;
  // The host and path belong to the parsed address, so they are used before it is released.
  // Another host leaves the result empty, which callers treat as not found.
  if (found && host == found) path = percent_decode(g_uri_get_path(parsed));
  g_uri_unref(parsed);
  return path;
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* page = static_cast<const AppPage*>(data);
  const AssetTable* assets = page->assets;
  auto path = path_for_host(webkit_uri_scheme_request_get_uri(request), "app");
  const Asset* asset = path ? assets->find(*path) : nullptr;
  if (!asset) return finish_not_found(request);

  std::string mime(asset->mime);
  if (asset->path == "/index.html") {
    // Asked for on each request for the index page, and the same list goes into the HTML and the
    // policy header, so the two cannot disagree.
    const std::vector<std::string> services =
        page->service_addresses ? page->service_addresses() : std::vector<std::string>{};
    std::string html = prepare_index_html(asset->data, "", services, page->dark);
    gsize size = html.size();
    // Copies the text, because WebKit may read the stream after this function has returned and
    // html is gone.
    GBytes* bytes = g_bytes_new(html.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    finish(request, stream, static_cast<gint64>(size), mime,
           content_security_policy(services));
    g_object_unref(stream);
    g_bytes_unref(bytes);
    return;
  }
  // The asset's bytes are not copied and nothing frees them, so the asset table has to outlive the
  // stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->data.data(),
                                                             static_cast<gssize>(asset->data.size()), nullptr);
  finish(request, stream, static_cast<gint64>(asset->data.size()), mime, {});
  g_object_unref(stream);
}

// What the worker thread found for one local-file request.
struct FileLookup {
  std::string uri;
  const FolderSource* roots;
  // A reference of its own, made on the worker thread and released in on_file_found after the
  // response has been finished.
  GFileInputStream* stream = nullptr;
  gint64 size = 0;
  std::string mime;
};

// Off the main loop: the folders may come from the database, and the disk may be slow.
void look_up_file(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* lookup = static_cast<FileLookup*>(data);
  auto path = path_for_host(lookup->uri.c_str(), "localhost");
  const FileScope scope = *lookup->roots ? (*lookup->roots)() : FileScope{};
  if (path) {
    auto real = resolve_in_scope(*path, scope, "");
    std::error_code error;
    // The tests and the opening use the resolved path, not the requested one. Folders, pipes and
    // devices are turned away, and opening a pipe could block the worker.
    if (real && fs::is_regular_file(*real, error)) {
      GFile* file = g_file_new_for_path(real->c_str());
      lookup->stream = g_file_read(file, nullptr, nullptr);
      g_object_unref(file);
      lookup->size = static_cast<gint64>(fs::file_size(*real, error));
      // The file may vanish or become unreadable after it was opened; the length is then given as
      // unknown.
      if (error) lookup->size = -1;
      lookup->mime = file_mime_type(*real);
    }
  }
  g_task_return_boolean(task, lookup->stream != nullptr);
}

// Back on the main loop, where the request may be answered. This callback is the one place that
// frees the lookup, on success and on failure alike.
void on_file_found(GObject* source, GAsyncResult* result, gpointer data) {
  auto* request = WEBKIT_URI_SCHEME_REQUEST(source);
  auto* lookup = static_cast<FileLookup*>(data);
  if (g_task_propagate_boolean(G_TASK(result), nullptr) && lookup->stream) {
    finish(request, G_INPUT_STREAM(lookup->stream), lookup->size, lookup->mime,
           "default-src 'none'");
  } else {
    finish_not_found(request);
  }
  if (lookup->stream) g_object_unref(lookup->stream);
  delete lookup;
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A request without a method counts as GET; other methods are answered as not found before a
  // thread is used.
  if (method && std::string_view(method) != "GET") return finish_not_found(request);
  auto* lookup = new FileLookup{webkit_uri_scheme_request_get_uri(request),
                                static_cast<const FolderSource*>(data)};
  // The task holds a reference to the request until the callback has run, so the request outlives
  // the disk work.
  GTask* task = g_task_new(request, nullptr, on_file_found, lookup);
  // The same pointer is the callback's data, and on_file_found deletes it. A destroy function here
  // would free it twice.
  g_task_set_task_data(task, lookup, nullptr);
  g_task_run_in_thread(task, look_up_file);
  g_object_unref(task);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return uri == kAppOrigin || (uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() &&
                               (uri[kAppOrigin.size()] == '/' || uri[kAppOrigin.size()] == '?' ||
                                uri[kAppOrigin.size()] == '#'));
}

// Both pointers are kept by the context and used on later requests, so their targets must outlive
// it. The casts drop const just to fit the C interface; the handlers restore it.
void register_schemes(WebKitWebContext* context, const AppPage* page, const FolderSource* file_roots) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request,
                                         const_cast<AppPage*>(page), nullptr);
  webkit_web_context_register_uri_scheme(context, kFileScheme, on_file_request,
                                         const_cast<FolderSource*>(file_roots), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure schemes do not count as mixed content beside one another, so the page can show local
  // pictures. Cross-origin requests are enabled for the application scheme alone.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, kFileScheme);
}

}  // namespace velmora::platform::gtk
