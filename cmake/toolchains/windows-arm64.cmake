# The shipping target: a DLL for Windows on 64-bit Arm.
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(LAYERBLEND_WINDOWS_TRIPLE aarch64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
