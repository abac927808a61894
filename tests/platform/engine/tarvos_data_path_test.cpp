/*
 * Checks how Tarvos::dataFilePath joins a file name with the data path given to startup: relative
 * names get the path as prefix, with a slash added when the path lacks one, while "./", empty and
 * null paths, absolute names and empty names leave the name unchanged. The engine is a singleton,
 * so the test restores "./" at the end for the tests that follow.
 */
#include <gtest/gtest.h>

#include "engine/tarvos.h"

namespace {

using Tarvos_nsp::Tarvos;

struct DataPathCase {
  const char* data_path;
  const char* name;
  const char* opened;
};

TEST(TarvosDataPath, RelativeNamesAreOpenedUnderTheDataPathOnly) {
  const DataPathCase cases[] = {
      {"./", "data/missf.jpg", "data/missf.jpg"},
      {"", "data/missf.jpg", "data/missf.jpg"},
      {nullptr, "data/missf.jpg", "data/missf.jpg"},
      {"/opt/sb/share/swirlbench/", "data/missf.jpg", "/opt/sb/share/swirlbench/data/missf.jpg"},
      {"/opt/sb/share/swirlbench", "data/missf.jpg", "/opt/sb/share/swirlbench/data/missf.jpg"},
      {"/opt/sb/share/swirlbench/", "/tmp/own.jpg", "/tmp/own.jpg"},
      {"/opt/sb/share/swirlbench/", "", ""},
  };
  Tarvos* tarvos = Tarvos::getInstance();
  for (const DataPathCase& c : cases) {
    SCOPED_TRACE(c.data_path ? c.data_path : "(null)");
    tarvos->startup(c.data_path);
    EXPECT_EQ(tarvos->dataFilePath(c.name), c.opened) << c.name;
  }
  EXPECT_EQ(tarvos->dataFilePath(nullptr), "");
  tarvos->startup("./");
}

}  // namespace
