/*
 * Decides by URI scheme where the web view may go. The app's own scheme, about, blob and data stay
 * in the page, http and https links open outside, and anything else is cancelled.
 */
#include "app/navigation_rules.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerScheme(const std::string& uri) {
  const size_t colon = uri.find(':');
  // No colon means no scheme, which matches neither list.
  if (colon == std::string::npos) return "";
  std::string scheme = uri.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

}  // namespace

bool uriStaysInPage(const std::string& uri) {
  const std::string scheme = lowerScheme(uri);
  return scheme == "zezaduv58" || scheme == "about" || scheme == "blob" || scheme == "data";
}

bool uriMayOpenExternally(const std::string& uri) {
  const std::string scheme = lowerScheme(uri);
  // Requires "://" right after the scheme, so "https:foo" is cancelled.
  return (scheme == "http" || scheme == "https") && uri.compare(scheme.size(), 3, "://") == 0;
}

NavigationVerdict navigationVerdict(const std::string& uri, bool mainFrame) {
  if (uriStaysInPage(uri)) return NavigationVerdict::Allow;
  // Subframes may load anything; only top-level navigations are sent outside or cancelled.
  if (!mainFrame) return NavigationVerdict::Allow;
  return newWindowVerdict(uri);
}

NavigationVerdict newWindowVerdict(const std::string& uri) {
  return uriMayOpenExternally(uri) ? NavigationVerdict::OpenExternally : NavigationVerdict::Cancel;
}
