// The page scheme (the embedded page) and the media scheme (files under the media root).

#include "shell/application_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gunixinputstream.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "shell/media_scope.h"
#include "shell/page_files.h"

namespace vt::shell {

namespace {

// Answers with a status and an empty body. serve_media passes allow_origin because its scheme
// differs from the page's, so a cross-origin request from the page can see the status.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason,
                        const char* allow_origin = nullptr)
{
    static const char body[] = "";
    GInputStream* stream = g_memory_input_stream_new_from_data(body, 0, nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    if (allow_origin) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The caller still owns its reference to the stream and drops it afterwards. length must match the
// bytes the stream will yield.
void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                        std::string_view content_type, const char* allow_origin)
{
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    // A view need not end in NUL, so a std::string is made for the C call.
    webkit_uri_scheme_response_set_content_type(response, std::string(content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (allow_origin)
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void Application::Impl::serve_page(WebKitURISchemeRequest* request)
{
    // With G_URI_FLAGS_ENCODED the path keeps its percent escapes and is looked up as written:
    // "/a%20b" does not find a key "/a b".
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    bool our_host = uri && g_uri_get_host(uri) && std::string_view(g_uri_get_host(uri)) == "lobby";
    // Copied, because the GUri that owns the text is released next.
    std::string key = uri ? g_uri_get_path(uri) : "";
    if (uri)
        g_uri_unref(uri);
    if (!our_host || !context.assets) {
        finish_with_status(request, 404, "Not Found");
        return;
    }
    auto file = load_page_file(*context.assets, key);
    if (!file) {
        // Any other error comes from the decoder, so the embedded data itself is unusable: it is
        // logged and answered with 500 instead of 404.
        if (file.error().text != "not found")
            std::fprintf(stderr, "[shell] page file %s: %s\n", key.c_str(), file.error().text.c_str());
        finish_with_status(request, file.error().text == "not found" ? 404 : 500,
                           file.error().text == "not found" ? "Not Found" : "Internal Error");
        return;
    }
    // The decoded bytes move to the heap because the stream may be read after this method returns.
    // The GBytes owns them and deletes the string with its last reference.
    auto* bytes = new std::string(std::move(file.value().bytes));
    GBytes* gb = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
    finish_with_stream(request, stream, static_cast<gint64>(g_bytes_get_size(gb)), file.value().content_type,
                       nullptr);
    g_object_unref(stream);
    g_bytes_unref(gb);
}

void Application::Impl::serve_media(WebKitURISchemeRequest* request)
{
    // The path stays encoded here because resolve_media_request decodes it. Decoding twice would
    // turn "%2541" into "A" instead of "%41".
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    std::string path = uri ? g_uri_get_path(uri) : "";
    if (uri)
        g_uri_unref(uri);
    const char* origin = PageOrigin.data();
    if (!options.media_root) {
        finish_with_status(request, 403, "Forbidden", origin);
        return;
    }
    auto resolved = resolve_media_request(path, options.media_root());
    if (!resolved) {
        // Only "not found" becomes 404; a malformed path and one outside the root both give 403.
        bool missing = resolved.error().text == "not found";
        finish_with_status(request, missing ? 404 : 403, missing ? "Not Found" : "Forbidden", origin);
        return;
    }
    // The resolved path has no links left, so a link as its last part means the file was replaced
    // since, and O_NOFOLLOW makes open fail. fstat then checks the opened file itself, and the
    // length sent below comes from that same descriptor.
    int fd = ::open(resolved.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        finish_with_status(request, 404, "Not Found", origin);
        return;
    }
    // TRUE hands the descriptor to the stream, which closes it, so it must not be closed here from
    // now on.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    finish_with_stream(request, stream, static_cast<gint64>(st.st_size), content_type_for(resolved.value().string()),
                       PageOrigin.data());
    g_object_unref(stream);
}

}  // namespace vt::shell
