#pragma once

#include <filesystem>
#include <string>

/// A new directory of the test's own under TMPDIR (/tmp when TMPDIR is not
/// set), removed with everything in it when the object goes.
class TempDir {
public:
  /// The directory's name is `prefix` and six random characters.
  explicit TempDir(const std::string& prefix);
  ~TempDir();

  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const {
    return path_;
  }

  /// The path of `name` in the directory.
  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }

private:
  std::filesystem::path path_;
};
