/*
 * Checks the board page helpers. htmlEscape turns <, >, &, double quote and single quote into
 * entities. parseBoardFilter reads res, msaa and limit from a query string, taking "all" as -1 and
 * ignoring unknown keys. It rejects a resolution without both parts or with three, msaa of -1 or
 * 65, limit of 0 or 1001, and an overflowing width.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/board_pages.h"

TEST(BoardPages, EscapesAndFilters) {
  EXPECT_EQ(swirl::server::htmlEscape("<b a=\"x\">&'"), "&lt;b a=&quot;x&quot;&gt;&amp;&#39;");
  swirl::server::BoardFilter f;
  std::string error;
  ASSERT_TRUE(swirl::server::parseBoardFilter("res=800x600&msaa=4&limit=5", f, error));
  EXPECT_EQ(f.width, 800);
  EXPECT_EQ(f.height, 600);
  EXPECT_EQ(f.msaa, 4);
  EXPECT_EQ(f.limit, 5);
  swirl::server::BoardFilter any;
  ASSERT_TRUE(swirl::server::parseBoardFilter("res=all&msaa=all&other=<x>", any, error));
  EXPECT_EQ(any.width, -1);
  EXPECT_EQ(any.msaa, -1);
  for (const char* bad : {"res=800", "res=x600", "res=800x600x1", "msaa=-1", "msaa=65", "limit=0", "limit=1001",
                          "res=99999999999x1"}) {
    swirl::server::BoardFilter g;
    EXPECT_FALSE(swirl::server::parseBoardFilter(bad, g, error)) << bad;
    // Messages for rejected input contain no square brackets.
    EXPECT_EQ(error.find_first_of("[]"), std::string::npos);
  }
}
