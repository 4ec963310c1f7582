// The two URI schemes of the web views:
//  quillory://app/<path>               the pages, from the shell's page source, each with the
//                                       content-security policy
//  quillory-asset://localhost/<path>   local files, only those the local-file gate admits
// (platform/page_files.h)

#include "platform/linux/gtk_shell_impl.h"

#include "base/text/ascii.h"

#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cctype>

namespace quillory {

namespace {

// The pages' only sources are the app's own scheme (scripts, styles, fonts, logo) and the avatar
// through the asset scheme. No remote host is reachable from a page, and no inline script runs.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self' quillory://app; "
    "script-src 'self' quillory://app; "
    "style-src 'self' quillory://app; "
    "font-src 'self' quillory://app; "
    "img-src 'self' quillory://app quillory-asset: data: blob:; "
    "media-src 'self' quillory://app quillory-asset:; "
    "connect-src 'self' quillory://app quillory-asset:; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

constexpr goffset kMaxAssetFileBytes = 32 * 1024 * 1024;

std::string host_of(const char* uri) {
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host ? host : "";
    g_uri_unref(parsed);
    return out;
}

void finish(WebKitURISchemeRequest* request, std::string body, int status, const std::string& mime,
            const std::vector<std::pair<const char*, std::string>>& headers) {
    const gsize size = body.size();
    GBytes* bytes = g_bytes_new(body.data(), size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // With headers set, WebKit takes the type from them rather than from set_content_type().
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(soup_headers, "Content-Type", mime.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void finish_status(WebKitURISchemeRequest* request, int status, const std::string& text) {
    finish(request, text, status, "text/plain", {{"Content-Security-Policy", kContentSecurityPolicy}});
}

// The policy also goes into the page itself, so it holds even where a web view ignores response
// headers of a custom scheme.
std::string with_policy_meta(std::string html) {
    const std::string meta =
        std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kContentSecurityPolicy + "\">";
    // Same length as `html`, so a place found in it is the same place in the page.
    const std::string lower = lower_ascii(html);
    size_t head = lower.find("<head");
    while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' &&
           !std::isspace(static_cast<unsigned char>(lower[head + 5])))
        head = lower.find("<head", head + 5);
    const size_t end = head == std::string::npos ? std::string::npos : lower.find('>', head);
    if (end == std::string::npos) return meta + html;
    html.insert(end + 1, meta);
    return html;
}

void serve_page(GtkShell::Impl& shell, WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (host_of(uri) != "app") {
        finish_status(request, 404, "Not found");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    Result<std::optional<PageFile>> served = std::optional<PageFile>();
    if (shell.options.pages) served = shell.options.pages(path ? path : "");
    if (!served) {
        shell_log(served.error());
        finish_status(request, 500, "The page file is damaged");
        return;
    }
    if (!served->has_value()) {
        finish_status(request, 404, "Not found");
        return;
    }
    PageFile& asset = **served;
    const std::string& mime = asset.mime_type;
    if (mime == "text/html") asset.bytes = with_policy_meta(std::move(asset.bytes));
    // The type goes without parameters: WebKit compares it whole ("text/css; charset=utf-8" would
    // not count as a stylesheet). The pages are UTF-8, which is also what the engine assumes.
    finish(request, std::move(asset.bytes), 200, mime,
           {{"Content-Security-Policy", kContentSecurityPolicy}, {"X-Content-Type-Options", "nosniff"}});
}

void serve_local_file(GtkShell::Impl& shell, WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string_view url_path = raw_path ? raw_path : "";
    if (!url_path.empty() && url_path.front() == '/') url_path.remove_prefix(1);
    if (host_of(uri) != "localhost" || !shell.options.local_files) {
        finish_status(request, 403, "Forbidden");
        return;
    }
    auto admitted = shell.options.local_files(url_path);
    if (!admitted) shell_log(admitted.error());
    if (!admitted || !admitted->has_value()) {
        finish_status(request, 403, "Forbidden");
        return;
    }
    const LocalFile& file = **admitted;
    struct stat info {};
    if (::stat(file.path.c_str(), &info) != 0 || info.st_size > kMaxAssetFileBytes) {
        finish_status(request, 403, "Forbidden");
        return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.path.c_str(), &contents, &length, nullptr)) {
        finish_status(request, 404, "Not found");
        return;
    }
    std::string body(contents, length);
    g_free(contents);
    finish(request, std::move(body), 200, file.mime_type,
           {{"Access-Control-Allow-Origin", kPageOrigin}, {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"}});
}

template <void (*Serve)(GtkShell::Impl&, WebKitURISchemeRequest*)>
void scheme_callback(WebKitURISchemeRequest* request, gpointer data) {
    try {
        Serve(*static_cast<GtkShell::Impl*>(data), request);
    } catch (const std::exception& e) {
        shell_log(std::string("scheme request failed: ") + e.what());
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request failed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } catch (...) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "request failed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

}  // namespace

void GtkShell::Impl::register_schemes() {
    webkit_web_context_register_uri_scheme(context, kPageScheme, scheme_callback<serve_page>, this, nullptr);
    webkit_web_context_register_uri_scheme(context, kAssetScheme, scheme_callback<serve_local_file>, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {kPageScheme, kAssetScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace quillory
