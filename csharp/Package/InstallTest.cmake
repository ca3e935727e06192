# Installs the package into fresh folders and runs a program against it
# under Mono:
# - with Debian's nuget client (NUGET), from a folder holding only the
#   package, into a packages folder (<id>.<version>/);
# - as the NuGet of dotnet lays out its global packages folder (<id in lower
#   case>/<version>/: the package's files, the .nupkg and the manifest);
#   there the contents and the manifest are checked too;
# - as `dotnet build` lays out an application that references the package:
#   the assembly beside the program, the native files in runtimes/<rid>/native.
# In the two packages folders the assembly is in lib/netstandard2.1/, two
# levels below the native files' runtimes/<rid>/native.
#   cmake -DNUPKG=... -DWORK=... -DVERSION=... -DMCS=... -DMONO=... -DNUGET=... -DNETSTANDARD=... -DPROGRAM=... -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK})

function(_run what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT _out MATCHES "canvas \\(0,0,96,96\\)")
    message(FATAL_ERROR "${what}: exit ${_rc}\n${_out}${_err}")
  endif()
  message(STATUS "${what}: ${_out}")
endfunction()

function(_build lib exe)
  execute_process(COMMAND ${MCS} -nologo -warnaserror+ -target:exe -out:${exe}
                          -r:${lib}/Layerblend.dll -r:${NETSTANDARD} ${PROGRAM}
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "the program does not build against ${lib}/Layerblend.dll")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK}/source ${WORK}/packages.config ${WORK}/nuget-app)
file(COPY_FILE ${NUPKG} ${WORK}/source/Layerblend.${VERSION}.nupkg)
execute_process(COMMAND ${NUGET} install Layerblend -Version ${VERSION} -Source ${WORK}/source -NoCache -NonInteractive
                        -OutputDirectory ${WORK}/packages.config
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nuget install: exit ${_rc}\n${_out}${_err}")
endif()
set(_lib ${WORK}/packages.config/Layerblend.${VERSION}/lib/netstandard2.1)
_build(${_lib} ${WORK}/nuget-app/QuickStart.exe)
_run("installed by nuget" ${CMAKE_COMMAND} -E env MONO_PATH=${_lib} ${MONO} ${WORK}/nuget-app/QuickStart.exe)

set(_package ${WORK}/packages/layerblend/${VERSION})
file(MAKE_DIRECTORY ${_package})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${NUPKG} WORKING_DIRECTORY ${_package} RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${NUPKG}")
endif()
file(COPY_FILE ${NUPKG} ${_package}/layerblend.${VERSION}.nupkg)
file(RENAME ${_package}/Layerblend.nuspec ${_package}/layerblend.nuspec)

set(_want lib/netstandard2.1/Layerblend.dll lib/netstandard2.1/Layerblend.xml LICENSE.txt)
foreach(_rid win-arm64 win-x64)
  list(APPEND _want runtimes/${_rid}/native/layerblend.dll runtimes/${_rid}/native/layerblend_callframe.dll)
endforeach()
foreach(_rid linux-x64 linux-arm64)
  list(APPEND _want runtimes/${_rid}/native/liblayerblend.so runtimes/${_rid}/native/liblayerblend_callframe.so)
endforeach()
foreach(_file IN LISTS _want)
  if(NOT EXISTS ${_package}/${_file})
    message(FATAL_ERROR "the package lacks ${_file}")
  endif()
endforeach()
file(READ ${_package}/layerblend.nuspec _nuspec)
foreach(_element "<id>Layerblend</id>" "<version>${VERSION}</version>" "<license type=\"file\">LICENSE.txt</license>" "<description>")
  string(FIND "${_nuspec}" "${_element}" _at)
  if(_at LESS 0)
    message(FATAL_ERROR "the manifest lacks ${_element}")
  endif()
endforeach()
message(STATUS "the package holds the assembly, its docs and the native files of win-arm64, win-x64, linux-x64, linux-arm64")

set(_lib ${_package}/lib/netstandard2.1)
set(_app ${WORK}/app)
file(MAKE_DIRECTORY ${_app})
_build(${_lib} ${_app}/QuickStart.exe)
_run("from the global packages folder" ${CMAKE_COMMAND} -E env MONO_PATH=${_lib} ${MONO} ${_app}/QuickStart.exe)

file(COPY ${_lib}/Layerblend.dll DESTINATION ${_app})
file(COPY ${_package}/runtimes DESTINATION ${_app})
_run("from the application folder" ${MONO} ${_app}/QuickStart.exe)
