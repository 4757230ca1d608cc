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
// there; anything else goes to the browser. Other frames load what they ask.
NavigationVerdict navigationVerdict(const std::string& uri, bool mainFrame);

// Whether the address's scheme (in any case) may load in the main frame.
bool uriStaysInPage(const std::string& uri);
