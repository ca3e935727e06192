# aarch64 Linux with the machine's clang, whose code generation is closest
# to the Arm64 DLL's; it uses the GCC cross sysroot and libraries.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-aarch64-common.cmake)
