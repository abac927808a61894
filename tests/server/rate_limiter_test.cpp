#include "server/rate_limiter.h"

#include <gtest/gtest.h>

#include "server/client_address.h"

using namespace swirl::server;

TEST(RateLimiter, EarnsRequestsBackOverAMinute) {
  using namespace std::chrono;
  RateLimiter limit(6);
  auto t0 = RateLimiter::Clock::time_point{} + hours(1);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(limit.allow("a", t0));
  EXPECT_FALSE(limit.allow("a", t0));
  EXPECT_FALSE(limit.allow("a", t0 + seconds(9)));
  EXPECT_TRUE(limit.allow("a", t0 + seconds(10)));
  EXPECT_TRUE(limit.allow("b", t0 + seconds(10)));  // keys have their own budgets
  RateLimiter off(0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(off.allow("x"));
}

TEST(RateLimiter, AFullTableForgetsOnlyTheKeyUnusedLongest) {
  auto t0 = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  RateLimiter limit(1, 2);
  EXPECT_TRUE(limit.allow("a", t0));
  EXPECT_TRUE(limit.allow("b", t0));
  EXPECT_TRUE(limit.allow("c", t0));   // "a" goes
  EXPECT_FALSE(limit.allow("b", t0));  // "b" is still held to its budget
  EXPECT_TRUE(limit.allow("a", t0));   // "a" starts afresh and "c" goes, not "b" (just used)
  EXPECT_FALSE(limit.allow("b", t0));
  EXPECT_EQ(limit.size(), 2u);

  // A flood of fresh addresses never resets a busy key that keeps coming back.
  RateLimiter flood(1, 100);
  EXPECT_TRUE(flood.allow("busy", t0));
  for (int i = 0; i < 10000; ++i) {
    std::string fresh = std::to_string(i);
    flood.allow(fresh, t0);
    if (i % 50 == 0) {
      ASSERT_FALSE(flood.allow("busy", t0)) << i;
    }
  }
  EXPECT_EQ(flood.size(), 100u);
}

TEST(ClientAddress, CanonicalFormsAndLimitKeys) {
  struct Case {
    const char* in;
    const char* canonical;
    const char* key;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7"},
      {"[2001:DB8:0:0:1::5]", "2001:db8::1:0:0:5", "2001:db8::/64"},
      {"2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb:cc:dd:ee:ff", "2001:db8:aa:bb::/64"},
      {"::1", "::1", "::/64"},
      {"not-an-address", "", ""},
      {"192.0.2.7, 10.0.0.1", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string canonical = canonicalAddress(c.in);
    EXPECT_EQ(canonical, c.canonical) << c.in;
    if (!canonical.empty()) {
      EXPECT_EQ(limitKey(canonical), c.key) << c.in;
    }
  }
  // Two addresses of one /64 share a key; the next /64 does not.
  EXPECT_EQ(limitKey("2001:db8:1:2::1"), limitKey("2001:db8:1:2:ffff::9"));
  EXPECT_NE(limitKey("2001:db8:1:2::1"), limitKey("2001:db8:1:3::1"));
}

TEST(ClientAddress, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.2"};
  struct Case {
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"198.51.100.9", "203.0.113.5", "198.51.100.9"},            // not a proxy: header ignored
      {"127.0.0.1", "", "127.0.0.1"},                               // proxy, no header
      {"127.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"127.0.0.1", "1.2.3.4, 203.0.113.5", "203.0.113.5"},         // the left entry is the client's own claim
      {"127.0.0.1", "203.0.113.5, 10.0.0.2", "203.0.113.5"},        // through two trusted proxies
      {"127.0.0.1", "203.0.113.5, garbage", "127.0.0.1"},           // unreadable hop: stop at the proxy
      {"127.0.0.1", " 2001:db8::7 ", "2001:db8::7"},
  };
  for (const Case& c : cases) EXPECT_EQ(clientAddress(c.peer, c.forwarded, proxies), c.client) << c.forwarded;
}
