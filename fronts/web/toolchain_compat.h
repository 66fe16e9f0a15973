// toolchain_compat: what Debian's Emscripten 3.1.6 (its libc++ 14) lacks of C++20 that the shared
// code uses, added only where the library does not give it. Forced into every file of the module.
#pragma once

#include <memory>
#include <version>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
template <class T>
  requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif
