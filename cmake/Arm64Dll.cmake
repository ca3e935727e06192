# The Windows Arm64 DLL, the shipping artefact, for the hosts and tests that
# load it itself: LAYERBLEND_ARM64_DLL_BUILD names a build tree of the
# windows-arm64 preset. Configuration stops when that tree holds no DLL, so
# that the tests of the DLL are never left out unnoticed. Sets
#   LAYERBLEND_ARM64_DLL          the DLL (empty when no tree is named);
#   LAYERBLEND_ARM64_DLL_EXPORTS  its list of exported names;
# and the target arm64_dll, which brings the DLL up to date first.
set(LAYERBLEND_ARM64_DLL_BUILD "" CACHE PATH "Build tree of the windows-arm64 preset whose DLL the tests load")
set(LAYERBLEND_ARM64_DLL "")
set(LAYERBLEND_ARM64_DLL_EXPORTS "")
if(LAYERBLEND_ARM64_DLL_BUILD)
  set(_dll ${LAYERBLEND_ARM64_DLL_BUILD}/src/layerblend.dll)
  if(NOT EXISTS ${LAYERBLEND_ARM64_DLL_BUILD}/CMakeCache.txt OR NOT EXISTS ${_dll})
    message(FATAL_ERROR
      "LAYERBLEND_ARM64_DLL_BUILD is ${LAYERBLEND_ARM64_DLL_BUILD}, which holds no built layerblend.dll. "
      "Build the Windows Arm64 DLL first:\n"
      "  cmake --preset windows-arm64 && cmake --build --preset windows-arm64\n"
      "or configure with -DLAYERBLEND_ARM64_DLL_BUILD= to build without the DLL's tests.")
  endif()
  set(LAYERBLEND_ARM64_DLL ${_dll})
  set(LAYERBLEND_ARM64_DLL_EXPORTS ${LAYERBLEND_ARM64_DLL_BUILD}/src/expected_exports.txt)
  add_custom_target(arm64_dll ALL
    COMMAND ${CMAKE_COMMAND} --build ${LAYERBLEND_ARM64_DLL_BUILD}
    COMMENT "Bringing the Windows Arm64 DLL up to date"
    USES_TERMINAL)
endif()
