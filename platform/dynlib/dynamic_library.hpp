#pragma once

#include <memory>
#include <string>

/// The file name under which this platform keeps the library that Windows
/// names `windows_name`: a trailing ".dll" (any case) is dropped, "lib" is
/// put in front and ".so" behind, so "QV_Manager.dll" is "libQV_Manager.so".
std::string platform_library_name(const std::string& windows_name);

/// A shared library loaded at run time. Destroying it releases this load of
/// the library.
class DynamicLibrary {
public:
  /// Loads the library that Windows names `windows_name` by its platform
  /// file name without a directory, so that the usual search applies (the
  /// build tree's run path, LD_LIBRARY_PATH, the installed library
  /// directories). Names with a directory part are refused. Returns nullptr
  /// on failure and, when `why` is given, stores the reason there.
  static std::unique_ptr<DynamicLibrary> open(const std::string& windows_name,
                                              std::string* why = nullptr);

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  /// The address of the exported symbol `name`, or nullptr when the library
  /// does not export it.
  void* symbol(const char* name) const;

private:
  explicit DynamicLibrary(void* handle);

  void* handle_;
};
