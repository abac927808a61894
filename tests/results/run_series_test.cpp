#include <gtest/gtest.h>

#include <vector>

#include "results/run_series.h"

using namespace swirl;

TEST(RunSeries, ColumnsKeepTheLowestAndHighestSoAStallStaysVisible) {
  // 100 000 frames of 10 ms with one 900 ms stall near the end, into 50 columns.
  std::vector<float> ms(100000, 10.0f);
  ms[99000] = 900.0f;
  std::vector<ColumnRange> cols = columnRanges(ms, ms, 50);
  ASSERT_EQ(cols.size(), 50u);
  size_t frames = 0;
  for (const ColumnRange& c : cols) frames += c.count;
  EXPECT_EQ(frames, ms.size());
  EXPECT_EQ(cols[49].max, 900.0f);
  EXPECT_EQ(cols[49].min, 10.0f);
  EXPECT_EQ(cols[10].max, 10.0f);

  // Unknown values (negative) are left out; a column of only unknowns is empty; time still advances.
  std::vector<float> time = {500, 500, 500, 500};
  std::vector<float> values = {-1, 2, -1, -1};
  cols = columnRanges(time, values, 2);
  EXPECT_EQ(cols[0].count, 1u);
  EXPECT_EQ(cols[0].max, 2.0f);
  EXPECT_EQ(cols[1].count, 0u);

  EXPECT_TRUE(columnRanges({}, {}, 10).empty());
  EXPECT_TRUE(columnRanges(time, values, 0).empty());
}

TEST(RunSeries, FramesPerSecondCountsTheFramesBegunInEachSecond) {
  std::vector<float> ms(50, 20.0f);      // second 0: 50 frames
  ms.insert(ms.end(), 2, 1000.0f);       // seconds 1 and 2: one each
  ms.insert(ms.end(), 10, 10.0f);        // second 3: 10 (partial)
  EXPECT_EQ(framesPerSecond(ms), (std::vector<uint32_t>{50, 1, 1, 10}));
  EXPECT_TRUE(framesPerSecond({}).empty());
}

TEST(RunSeries, SummariesOfReadingsAndOfKnownValues) {
  EXPECT_FALSE(summarize({}).has_value());
  auto s = summarize({{0, 50}, {1, 70}, {2, 60}});
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->samples, 3u);
  EXPECT_DOUBLE_EQ(s->min, 50);
  EXPECT_DOUBLE_EQ(s->mean, 60);
  EXPECT_DOUBLE_EQ(s->max, 70);

  EXPECT_FALSE(meanOfKnown({-1, -1}).has_value());
  EXPECT_DOUBLE_EQ(*meanOfKnown({-1, 1, 3}), 2);
}
