/*
 * Hooks WebDriver sessions into the web context: the flag is taken out of argv before other
 * parsers see it, and each session started is named with the program's version, and any new web
 * view it asks for is the one existing view.
 */
#include "app/shell/automation.h"

#include <cstdlib>
#include <cstring>

#include "app/dispatcher.h"

namespace {

// The version as three numbers; parts that are missing are 0.
void parseVersion(const char* text, guint64 parts[3]) {
  for (int i = 0; i < 3; ++i) {
    char* end = nullptr;
    // strtoull stops at the first non-digit: "1.2" gives 1, 2, 0, since a missing dot sends the
    // rest to "".
    parts[i] = *text ? std::strtoull(text, &end, 10) : 0;
    text = end && *end == '.' ? end + 1 : "";
  }
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "zezaduv58");
  guint64 version[3];
  parseVersion(kAppVersion, version);
  webkit_application_info_set_version(info, version[0], version[1], version[2]);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The application has one window: every browsing context the driver asks
  // for is its page.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                     return WEBKIT_WEB_VIEW(data);
                   }),
                   view);
}

}  // namespace

bool takeAutomationFlag(int& argc, char** argv) {
  bool found = false;
  // Counting from 1 keeps argv[0], the program name, in place and untested.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0)
      found = true;
    else
      argv[kept++] = argv[i];
  }
  // The shortened list ends with a null as argv does; with argc 0 nothing is touched.
  if (argc > 0) argv[kept] = nullptr;
  argc = argc > 0 ? kept : argc;
  return found;
}

void allowAutomation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), view);
}
