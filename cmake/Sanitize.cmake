# Checking variants of the whole build. LAYERBLEND_SANITIZE names the
# sanitizers ("address,undefined" or "thread"): every target, the shared
# library included, is compiled and linked with them. The library stays
# freestanding code, but its sanitizer hooks are resolved at load time from
# the sanitized host that loads it, so it is no longer import-free: it is a
# separate artefact from the release library, whose binary checks do not
# apply to it.
#
# LAYERBLEND_FUZZ adds coverage instrumentation for libFuzzer (clang only)
# and builds the fuzz targets instead of the test suite.
set(LAYERBLEND_SANITIZE "" CACHE STRING
    "Sanitizers for a checking build: address,undefined or thread (empty for the release build)")
option(LAYERBLEND_FUZZ "Build the libFuzzer targets (clang; set LAYERBLEND_SANITIZE too)" OFF)

if(LAYERBLEND_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LAYERBLEND_FUZZ needs clang: only clang has libFuzzer")
endif()

if(LAYERBLEND_SANITIZE)
  # Any finding stops the program: a sanitizer report fails its test.
  set(LAYERBLEND_SANITIZE_FLAGS
      -fsanitize=${LAYERBLEND_SANITIZE} -fno-sanitize-recover=all
      -fno-omit-frame-pointer -g)
  if(LAYERBLEND_SANITIZE MATCHES "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Hosts bind the entry points by name and call them through the C
    # header's records; the library declares them with its own records of
    # the same layout. clang's function-type check compares the C++ types
    # across that C boundary and would report every call.
    list(APPEND LAYERBLEND_SANITIZE_FLAGS -fno-sanitize=function)
  endif()
  add_compile_options(${LAYERBLEND_SANITIZE_FLAGS})
  add_link_options(-fsanitize=${LAYERBLEND_SANITIZE})
endif()
if(LAYERBLEND_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
