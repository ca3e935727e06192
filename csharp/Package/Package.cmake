# The NuGet package, Layerblend.<version>.nupkg: the .NET Standard 2.1
# assembly and its XML docs in lib/netstandard2.1/, and the library and call
# frame of each platform in runtimes/<rid>/native/. linux-x64's come from this
# build; the others' from the build trees that LAYERBLEND_PACKAGE_TREES names,
# "win-arm64=DIR;win-x64=DIR;linux-arm64=DIR" (the presets windows-arm64,
# windows-x64 and linux-arm64 make them; scripts/stages/csharp.sh passes
# them). Without it, no package is made.
set(LAYERBLEND_PACKAGE_TREES "" CACHE STRING "rid=build tree of each platform packaged besides linux-x64")
find_program(LAYERBLEND_NUGET nuget REQUIRED)
if(NOT LAYERBLEND_PACKAGE_TREES)
  message(STATUS "No NuGet package: LAYERBLEND_PACKAGE_TREES names no build trees")
  return()
endif()

set(_stage ${CMAKE_CURRENT_BINARY_DIR}/package)
set(_nupkg ${CMAKE_CURRENT_BINARY_DIR}/Layerblend.${PROJECT_VERSION}.nupkg)
set(LAYERBLEND_NUPKG ${_nupkg} PARENT_SCOPE)
set(_here ${CMAKE_CURRENT_SOURCE_DIR}/Package)
configure_file(${_here}/Layerblend.nuspec.in ${CMAKE_CURRENT_BINARY_DIR}/Layerblend.nuspec @ONLY)

set(_copies
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/Layerblend.nuspec ${_here}/LICENSE.txt ${_here}/[Content_Types].xml ${_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${_here}/_rels/.rels ${_stage}/_rels/.rels
  COMMAND ${CMAKE_COMMAND} -E copy ${LAYERBLEND_CSHARP_ASSEMBLY} ${LAYERBLEND_CSHARP_DIR}/Layerblend.xml ${_stage}/lib/netstandard2.1
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:layerblend> $<TARGET_FILE:layerblend_callframe> ${_stage}/runtimes/linux-x64/native)
set(_depends ${LAYERBLEND_CSHARP_ASSEMBLY} layerblend layerblend_callframe ${CMAKE_CURRENT_BINARY_DIR}/Layerblend.nuspec
             ${_here}/LICENSE.txt ${_here}/[Content_Types].xml ${_here}/_rels/.rels)
set(_entries Layerblend.nuspec LICENSE.txt [Content_Types].xml _rels/.rels lib/netstandard2.1/Layerblend.dll
             lib/netstandard2.1/Layerblend.xml runtimes/linux-x64/native/liblayerblend.so
             runtimes/linux-x64/native/liblayerblend_callframe.so)
set(_rids linux-x64)
set(_refresh "")
foreach(_pair IN LISTS LAYERBLEND_PACKAGE_TREES)
  if(NOT _pair MATCHES "^(win-arm64|win-x64|linux-arm64)=(.+)$")
    message(FATAL_ERROR "LAYERBLEND_PACKAGE_TREES: '${_pair}' is not win-arm64=DIR, win-x64=DIR or linux-arm64=DIR")
  endif()
  set(_rid ${CMAKE_MATCH_1})
  get_filename_component(_tree ${CMAKE_MATCH_2} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(NOT EXISTS ${_tree}/CMakeCache.txt)
    message(FATAL_ERROR "LAYERBLEND_PACKAGE_TREES: ${_tree} (${_rid}) is no configured build tree; "
                        "configure it first, for example: cmake --preset ${_rid}")
  endif()
  if(_rid MATCHES "^win-")
    set(_files src/layerblend.dll csharp/native/layerblend_callframe.dll)
  else()
    set(_files src/liblayerblend.so csharp/native/liblayerblend_callframe.so)
  endif()
  foreach(_file IN LISTS _files)
    get_filename_component(_name ${_file} NAME)
    list(APPEND _copies COMMAND ${CMAKE_COMMAND} -E copy ${_tree}/${_file} ${_stage}/runtimes/${_rid}/native/${_name})
    list(APPEND _depends ${_tree}/${_file})
    list(APPEND _entries runtimes/${_rid}/native/${_name})
  endforeach()
  list(APPEND _rids ${_rid})
  # Brings the tree's files up to date first, as the tree's own build would.
  list(TRANSFORM _files PREPEND ${_tree}/)
  add_custom_target(package_${_rid} COMMAND ${CMAKE_COMMAND} --build ${_tree} --target layerblend layerblend_callframe
                    BYPRODUCTS ${_files} USES_TERMINAL)
  list(APPEND _refresh package_${_rid})
endforeach()
list(SORT _rids)
if(NOT _rids STREQUAL "linux-arm64;linux-x64;win-arm64;win-x64")
  message(FATAL_ERROR "LAYERBLEND_PACKAGE_TREES gives the package ${_rids}; it ships win-arm64, win-x64, linux-x64 and linux-arm64")
endif()

# A package is a zip with the manifest at its root; fixed times make it the
# same bytes from the same files.
add_custom_command(OUTPUT ${_nupkg}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/_rels ${_stage}/lib/netstandard2.1 ${_stage}/runtimes/linux-x64/native
  ${_copies}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_nupkg}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage} ${CMAKE_COMMAND} -E tar cf ${_nupkg} --format=zip
          "--mtime=2000-01-01 00:00:00 UTC" ${_entries}
  DEPENDS ${_depends}
  COMMENT "Layerblend.${PROJECT_VERSION}.nupkg")
add_custom_target(layerblend_nupkg ALL DEPENDS ${_nupkg})
add_dependencies(layerblend_nupkg layerblend_csharp ${_refresh})

# The package installed into a fresh folder as a package manager lays it
# out, and a program built against it there and run under Mono.
add_test(NAME csharp.package
  COMMAND ${CMAKE_COMMAND} -DNUPKG=${_nupkg} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/package-test -DVERSION=${PROJECT_VERSION}
          -DMCS=${LAYERBLEND_MCS} -DMONO=${LAYERBLEND_MONO} -DNUGET=${LAYERBLEND_NUGET} -DNETSTANDARD=${LAYERBLEND_NETSTANDARD}
          -DPROGRAM=${PROJECT_SOURCE_DIR}/examples/csharp/QuickStart.cs -P ${_here}/InstallTest.cmake)
set_tests_properties(csharp.package PROPERTIES LABELS csharp)
