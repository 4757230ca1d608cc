#pragma once

#include <string>

#include "platform/json.h"

// Delivers one reply or event to the page; callable from any thread.
// Messages reach the page in the order in which they were handed over.
void pushPage(const JSON& message);

// Asks the application to terminate; callable from any thread.
void requestAppClose();

// Main loop: one message body from the page. Malformed bodies are ignored
// without a reply; requests are routed to a thread of their own or to the
// worker.
void receivePageMessage(const std::string& body);

// Detached requests started and not yet answered.
int detachedRequestsInFlight();

// The script the window evaluates for one serialised message.
std::string pagePushScript(const std::string& jsonText);

// The script injected at document start in the page's main frame.
extern const char* const kPageBridgeScript;
