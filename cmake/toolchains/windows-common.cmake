# Shared part of the two Windows DLL toolchains: clang and lld-link from the
# machine, no Windows SDK and no C runtime. The including file sets
# LAYERBLEND_WINDOWS_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${LAYERBLEND_WINDOWS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${LAYERBLEND_WINDOWS_TRIPLE})
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)

# The compiler checks would link an .exe against kernel32.lib and friends,
# which do not exist here; compiling is check enough.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
# No -D_DLL -D_MT and no --dependent-lib=msvcrt.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

# No entry point (nothing to run at load time), no default libraries (any
# compiler-generated runtime call fails the link instead of becoming an
# import), and a reproducible image.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Xlinker /noentry -Xlinker /nodefaultlib -Xlinker /Brepro")
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/win-rules.cmake)
