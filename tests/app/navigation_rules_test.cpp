/*
 * Tests the two navigation policies: which URIs the main frame may load, hand to the browser or
 * cancel, and which links may leave the application as a new window. Scheme matching is
 * case-insensitive, and frames other than the main frame are not restricted.
 */
#include "app/navigation_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(NavigationVerdict, MainFrameStaysOnThePageOtherFramesLoadFreely) {
  struct Case {
    const char* uri;
    bool mainFrame;
    NavigationVerdict verdict;
  };
  // Only the application scheme, about, blob and data load in the main frame, and only http and
  // https go to the browser; every other scheme, a malformed "http:/" and the empty string are
  // cancelled.
  const Case cases[] = {
      {"zezaduv58://app/index.html", true, NavigationVerdict::Allow},
      {"ZEZADUV58://app/index.html", true, NavigationVerdict::Allow},
      {"about:blank", true, NavigationVerdict::Allow},
      {"blob:zezaduv58://app/1234", true, NavigationVerdict::Allow},
      {"Data:text/plain,x", true, NavigationVerdict::Allow},
      {"https://example.org/", true, NavigationVerdict::OpenExternally},
      {"HTTP://example.org/", true, NavigationVerdict::OpenExternally},
      // Any other scheme could start a program through the desktop's opener.
      {"mailto:a@b.c", true, NavigationVerdict::Cancel},
      {"file:///etc/passwd", true, NavigationVerdict::Cancel},
      {"FILE:///home/user/run.desktop", true, NavigationVerdict::Cancel},
      {"zezaduv58x://app/", true, NavigationVerdict::Cancel},
      {"steam://run/1", true, NavigationVerdict::Cancel},
      {"httpx://example.org/", true, NavigationVerdict::Cancel},
      {"http:/example.org/", true, NavigationVerdict::Cancel},
      {"javascript:alert(1)", true, NavigationVerdict::Cancel},
      {"", true, NavigationVerdict::Cancel},
      {"https://example.org/", false, NavigationVerdict::Allow},
      {"file:///etc/passwd", false, NavigationVerdict::Allow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigationVerdict(c.uri, c.mainFrame), c.verdict) << c.uri << " " << c.mainFrame;
}

TEST(NewWindowVerdict, OnlyWebLinksLeaveTheApplication) {
  struct Case {
    const char* uri;
    NavigationVerdict verdict;
  };
  // A new window only ever opens a web link externally; even the application's own scheme and a
  // bare "https" are cancelled.
  const Case cases[] = {
      {"https://example.org/new", NavigationVerdict::OpenExternally},
      {"Http://example.org/", NavigationVerdict::OpenExternally},
      {"file:///usr/share/applications/xterm.desktop", NavigationVerdict::Cancel},
      {"mailto:a@b.c", NavigationVerdict::Cancel},
      {"zezaduv58://app/index.html", NavigationVerdict::Cancel},
      {"ssh://host", NavigationVerdict::Cancel},
      {"https", NavigationVerdict::Cancel},
      {"", NavigationVerdict::Cancel},
  };
  for (const auto& c : cases) EXPECT_EQ(newWindowVerdict(c.uri), c.verdict) << c.uri;
}

}  // namespace
