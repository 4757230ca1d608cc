/*
 * Serves the page's private scheme from a BundleSchemeHandler. Registration passes the handler to
 * WebKit as user data. Each request on the scheme then reaches answerSchemeRequest, which asks the
 * handler for a reply and turns its body, status and headers into a WebKit response.
 */
#include "app/shell/gtk_scheme_handler.h"

#include <string>

namespace {

void answerSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  const auto* handler = static_cast<const BundleSchemeHandler*>(data);
  BundleReply reply = handler->answer(webkit_uri_scheme_request_get_uri(request));

  // The body moves to the heap so that the GBytes can point into it without a copy. The free
  // function deletes the string when the last reference to the bytes goes, which can be after this
  // function returns.
  auto* body = new std::string(std::move(reply.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status),
                                        reply.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, reply.header("Content-Type").c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response, stream and bytes were created here. These calls drop only this function's
  // references once the request has been finished.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void registerBundleScheme(WebKitWebContext* context, const BundleSchemeHandler* handler) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, answerSchemeRequest,
                                         const_cast<BundleSchemeHandler*>(handler), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}
