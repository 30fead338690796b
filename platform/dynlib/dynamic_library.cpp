/*
 * Turns a Windows library name into this platform's shared-library file name and loads it with
 * dlopen, wrapping the handle so that destroying the wrapper closes it. open refuses names with a
 * directory part, binds all symbols at load time, keeps them local, and reports a failure through
 * the optional reason string.
 */
#include "platform/dynlib/dynamic_library.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

namespace {

bool ends_with_dll(const std::string& name) {
  static const std::string suffix = ".dll";
  if (name.size() < suffix.size())
    return false;
  return std::equal(suffix.begin(), suffix.end(),
                    name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // Only the name's character is lowered, because the suffix is already
                      // lowercase, so ".DLL" and ".Dll" both match.
                      return a == std::tolower(static_cast<unsigned char>(b));
                    });
}

} // namespace

std::string platform_library_name(const std::string& windows_name) {
  std::string base = windows_name;
  if (ends_with_dll(base))
    base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::open(const std::string& windows_name,
                                                     std::string* why) {
  if (windows_name.find_first_of("/\\") != std::string::npos) {
    if (why != nullptr)
      *why = "'" + windows_name + "' is not a bare library file name";
    return nullptr;
  }
  const std::string file = platform_library_name(windows_name);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (why != nullptr) {
      const char* reason = dlerror();
      *why = reason != nullptr ? reason : "cannot load " + file;
    }
    return nullptr;
  }
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::DynamicLibrary(void* handle) : handle_(handle) {}

DynamicLibrary::~DynamicLibrary() {
  dlclose(handle_);
}

void* DynamicLibrary::symbol(const char* name) const {
  return dlsym(handle_, name);
}
