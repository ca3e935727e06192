# WebAssembly (wasm32) with the machine's clang and wasm-ld: a module that
# imports nothing, for JavaScript hosts (web/).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET wasm32)
set(CMAKE_CXX_COMPILER_TARGET wasm32)
# - SIMD128: the row kernels' 4-lane vectors; relaxed SIMD stays off, since
#   its fused multiply-add and loosely defined lanes would change results;
# - mutable globals: the module exports its stack pointer (src/CMakeLists.txt);
# - bulk memory: the canvas clear is one memory.fill;
# - non-trapping conversions: float to int saturates, as the code's guarded
#   conversions expect, where the plain instruction would trap;
# - sign extension. Every engine with SIMD128 has all of these.
set(_features "-msimd128 -mno-relaxed-simd -mmutable-globals -mbulk-memory -mnontrapping-fptoint -msign-ext")
set(CMAKE_C_FLAGS_INIT "${_features}")
set(CMAKE_CXX_FLAGS_INIT "${_features}")
# There is no C runtime to link a test program against; compiling is check
# enough.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
