#include "app/shell/gtk_page_view.h"

#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/navigation_rules.h"
#include "app/page_bridge.h"
#include "app/shell/gtk_scheme_handler.h"
#include "platform/desktop.h"

namespace {

void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  // Only the page served from the application's resources speaks to the
  // native side.
  const char* current = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  if (!current || !g_str_has_prefix(current, "zezaduv58:")) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  receivePageMessage(text ? text : "");
  g_free(text);
}

const char* requestUri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

void apply(WebKitPolicyDecision* decision, NavigationVerdict verdict, const char* uri) {
  switch (verdict) {
    case NavigationVerdict::Allow:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenExternally:
      openLinkExternally(uri);
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationVerdict::Cancel:
      webkit_policy_decision_ignore(decision);
      break;
  }
}

// WebKitGTK does not say which frame a navigation targets. A navigation the
// user started (a link, a form) is treated as the main frame's; one without a
// gesture (an embedded frame loading) is allowed, and the response check
// below keeps the main frame on the page should it be the main frame's after
// all.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const bool userStarted = webkit_navigation_action_is_user_gesture(action) ||
                             webkit_navigation_action_get_navigation_type(action) ==
                                 WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                             webkit_navigation_action_get_navigation_type(action) ==
                                 WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    const char* uri = requestUri(action);
    apply(decision, navigationVerdict(uri, userStarted), uri);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : "";
    if (uriStaysInPage(uri ? uri : "")) return FALSE;
    apply(decision, navigationVerdict(uri ? uri : "", true), uri);
    return TRUE;
  }
  return FALSE;
}

// New windows are never created; a web link goes to the browser.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* uri = requestUri(action);
  if (newWindowVerdict(uri) == NavigationVerdict::OpenExternally) openLinkExternally(uri);
  return nullptr;
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer parent) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  GtkWidget* panel = gtk_message_dialog_new(
      GTK_WINDOW(parent), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    gtk_dialog_add_button(GTK_DIALOG(panel), "Отмена", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(panel), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
  const gint answer = gtk_dialog_run(GTK_DIALOG(panel));
  gtk_widget_destroy(panel);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, answer == GTK_RESPONSE_OK);
  return TRUE;
}

// A crashed page process would leave the window blank; load the page again,
// a few times at most so that a page that always crashes does not spin.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer) {
  static int reloads = 0;
  if (reason != WEBKIT_WEB_PROCESS_CRASHED || g_closing || reloads >= 3) return;
  ++reloads;
  webkit_web_view_load_uri(view, kPageAddress);
}

}  // namespace

WebKitWebView* createPageView(WebKitWebContext* context, GtkWindow* parent, bool inspector,
                              bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, inspector);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  // Connected before the handler is registered, so no message is missed.
  g_signal_connect(content, "script-message-received::vuzur", G_CALLBACK(onScriptMessage), view);
  webkit_user_content_manager_register_script_message_handler(content, "vuzur");
  g_object_unref(content);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), parent);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
  return view;
}

void openLinkExternally(const char* uri) {
  // Only web links leave the application, whoever asks.
  if (!uri || !uriMayOpenExternally(uri)) return;
  // The platform opener checks the text before handing it to the desktop; it
  // waits for the opener's verdict, so not on the window's thread.
  std::thread([link = std::string(uri ? uri : "")] { openExternal(link); }).detach();
}
