# Settings every target of the project shares: the language standard and the
# warnings. Link against varnelo_options instead of setting flags per target.
add_library(varnelo_options INTERFACE)
target_compile_features(varnelo_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(varnelo_options INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor>)
# RapidJSON's member iterator declares operator== and operator!= for its const
# iterator only; C++20's reversed candidates make every `it != end` of a
# mutable object "ambiguous" to Clang although the choice is unique. The
# warning is about the library's declaration, not our comparison.
target_compile_options(varnelo_options INTERFACE
  $<$<CXX_COMPILER_ID:Clang>:-Wno-ambiguous-reversed-operator>)
# GCC 12 reports overlapping copies inside libstdc++'s std::string at -O2 and
# above wherever a literal is prepended to a string (GCC bug 105329): a false
# positive in the library's own code that would fail every optimised build
# with warnings as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(varnelo_options INTERFACE -Wno-restrict)
endif()
# Includes are root-relative: #include "web/web_request.h".
target_include_directories(varnelo_options INTERFACE ${PROJECT_SOURCE_DIR})

if(VARNELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VARNELO_SANITIZE_THREAD)
  if(VARNELO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer does not mix with AddressSanitizer: pick one")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings as errors: every CI build sets it (the presets dev, asan, tsan and
# fuzz, and the package check), so a warning fails the change that brought it.
# Off by default, so that a newer compiler's new warnings never stop a user's
# own build.
option(VARNELO_WERROR "Treat compiler warnings as errors" OFF)
if(VARNELO_WERROR)
  target_compile_options(varnelo_options INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror>)
endif()
