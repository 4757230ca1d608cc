#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The web view that hosts the page: the bridge script injected at document
// start in the main frame, the "vuzur" message handler feeding the bridge,
// the navigation and new-window rules and the script dialogs (modal over
// parent). With inspector the developer extras are on; with automation a
// WebDriver session may control the view.
WebKitWebView* createPageView(WebKitWebContext* context, GtkWindow* parent, bool inspector,
                              bool automation = false);

// Hands a link that leaves the page to the desktop's default handler.
void openLinkExternally(const char* uri);
