# A DLL for Windows on x64, where engine editors usually run.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(LAYERBLEND_WINDOWS_TRIPLE x86_64-pc-windows-msvc)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
