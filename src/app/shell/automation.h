#pragma once

#include <webkit2/webkit2.h>

// WebDriver support: WebKitGTK's driver (WebKitWebDriver) starts the program
// with "--automation" and speaks to its web context over the remote
// inspector it names in WEBKIT_INSPECTOR_SERVER.

// True when argv holds "--automation"; the flag is taken out of argv so that
// nothing after (GTK, GApplication) sees an option it does not know.
bool takeAutomationFlag(int& argc, char** argv);

// Lets the driver control view, which must have been created with
// "is-controlled-by-automation": the driver's new browsing context is this
// window's page, and the session is named "zezaduv58" with the program's
// version (what a client may ask for as browserName and browserVersion).
void allowAutomation(WebKitWebContext* context, WebKitWebView* view);
