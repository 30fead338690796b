// The temporary directory goes with everything in it, but a link in it goes
// without what it points to: the README test's clone links the build tree.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;

TEST(TempDir, GoesWithWhatItHoldsButNotWithWhatALinkInItPointsTo) {
  TempDir behind_link{"temp-dir-target-"};
  std::ofstream{behind_link.file("kept")} << "kept";
  fs::path removed;
  {
    TempDir dir{"temp-dir-"};
    removed = dir.path();
    fs::create_directories(dir.path() / "sub" / "deeper");
    std::ofstream{dir.file("sub/deeper/file")} << "gone";
    fs::create_directory_symlink(behind_link.path(), dir.path() / "build");
    ASSERT_TRUE(fs::exists(dir.path() / "build" / "kept"));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(removed)));
  EXPECT_TRUE(fs::exists(behind_link.path() / "kept"));
}
