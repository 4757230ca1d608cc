#include "app/navigation_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(NavigationVerdict, MainFrameStaysOnThePageOtherFramesLoadFreely) {
  struct Case {
    const char* uri;
    bool mainFrame;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"zezaduv58://app/index.html", true, NavigationVerdict::Allow},
      {"ZEZADUV58://app/index.html", true, NavigationVerdict::Allow},
      {"about:blank", true, NavigationVerdict::Allow},
      {"blob:zezaduv58://app/1234", true, NavigationVerdict::Allow},
      {"Data:text/plain,x", true, NavigationVerdict::Allow},
      {"https://example.org/", true, NavigationVerdict::OpenExternally},
      {"HTTP://example.org/", true, NavigationVerdict::OpenExternally},
      {"mailto:a@b.c", true, NavigationVerdict::OpenExternally},
      {"file:///etc/passwd", true, NavigationVerdict::OpenExternally},
      {"zezaduv58x://app/", true, NavigationVerdict::OpenExternally},
      {"", true, NavigationVerdict::Cancel},
      {"https://example.org/", false, NavigationVerdict::Allow},
      {"file:///etc/passwd", false, NavigationVerdict::Allow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigationVerdict(c.uri, c.mainFrame), c.verdict) << c.uri << " " << c.mainFrame;
}

}  // namespace
