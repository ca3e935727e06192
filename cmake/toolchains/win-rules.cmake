# Read after CMake's platform files. Its Windows-Clang rule links shared
# libraries with /MANIFEST:EMBED, which adds a resource section to the DLL;
# this rule is the same link without it.
foreach(lang C CXX)
  set(CMAKE_${lang}_CREATE_SHARED_LIBRARY
      "<CMAKE_${lang}_COMPILER> -fuse-ld=lld-link -nostartfiles -nostdlib <CMAKE_SHARED_LIBRARY_${lang}_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> <CMAKE_SHARED_LIBRARY_CREATE_${lang}_FLAGS> -o <TARGET> -Xlinker /implib:<TARGET_IMPLIB> <OBJECTS> <LINK_LIBRARIES>")
endforeach()
