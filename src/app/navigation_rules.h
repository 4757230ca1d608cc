#pragma once

#include <string>

// What the page view does with a navigation.
enum class NavigationVerdict {
  Allow,
  // Open the address with the desktop's default handler and stay on the page.
  OpenExternally,
  // Stay on the page; there is nothing to open.
  Cancel,
};

// The main frame never leaves the page served from the application's
// resources: only the page's own scheme, "about", "blob" and "data" load
// there; web links go to the browser, anything else is refused. Other frames
// load what they ask.
NavigationVerdict navigationVerdict(const std::string& uri, bool mainFrame);

// A new window is never created: a web link goes to the browser, anything
// else is refused.
NavigationVerdict newWindowVerdict(const std::string& uri);

// Whether the address may leave the application for the desktop's default
// handler: only http and https (in any case). Any other scheme (file, a
// desktop entry's, a custom handler's) could start a program.
bool uriMayOpenExternally(const std::string& uri);

// Whether the address's scheme (in any case) may load in the main frame.
bool uriStaysInPage(const std::string& uri);
