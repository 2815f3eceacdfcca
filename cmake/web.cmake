# The browser build (Emscripten, WebAssembly and WebGL 2): the game only, linked against the
# libraries scripts/build-source-deps web builds from Debian's source packages. No tests, tools or
# server (the server's wire format library is part of the game).
set(SKYPUTT_TESTS OFF CACHE BOOL "" FORCE)

# Header-only libraries copied into the dependency folder.
foreach(t nlohmann_json::nlohmann_json CLI11::CLI11 glm::glm)
  string(REPLACE "::" "_" n ${t})
  add_library(skyputt_web_${n} INTERFACE)
  target_include_directories(skyputt_web_${n} SYSTEM INTERFACE "${SKYPUTT_DEPS_PREFIX}/include")
  add_library(${t} ALIAS skyputt_web_${n})
endforeach()
add_library(skyputt_web_threads INTERFACE)
add_library(Threads::Threads ALIAS skyputt_web_threads)

list(APPEND CMAKE_FIND_ROOT_PATH "${SKYPUTT_DEPS_PREFIX}")
list(APPEND CMAKE_PREFIX_PATH "${SKYPUTT_DEPS_PREFIX}")
set(ENV{PKG_CONFIG_LIBDIR} "${SKYPUTT_DEPS_PREFIX}/lib/pkgconfig:${SKYPUTT_DEPS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The browser toolchain's C++ library lacks a few C++20 pieces; web/compat fills them in.
# Coroutines compile to WebAssembly tail calls.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-isystem ${CMAKE_SOURCE_DIR}/web/compat>"
                    -mtail-call)
# The shim's coroutines are the toolchain's std::experimental ones, and EM_ASM's JavaScript names
# its arguments $0, $1...: neither is a fault in the game's code.
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>"
                    -Wno-dollar-in-identifier-extension)
add_link_options(-mtail-call)
