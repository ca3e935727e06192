# Reads the one export list (include/layerblend/exports.h) for the build:
#   LAYERBLEND_EXPORT_NAMES   every name the library exports, in table order
#                             (burst.initialize, the entry points, and
#                             the externals and statics initialisers of all
#                             42 rows);
#   LAYERBLEND_DEF_LINES      the same as "name=implementation" lines for a
#                             Windows .def file.
set(_table ${CMAKE_CURRENT_LIST_DIR}/../include/layerblend/exports.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_table})
file(READ ${_table} _text)
# Rows end in a line-continuation backslash, which a CMake list would read as
# an escaped separator; match the rows in the whole text instead.
string(REGEX MATCHALL "LAYERBLEND_ENTRY\\([0-9a-f]+, *[A-Za-z]+, *[A-Za-z]+, *[A-Za-z0-9]+\\)" _rows "${_text}")

set(_names "burst.initialize")
set(_def "burst.initialize=lb_initialize")
set(_count 0)
foreach(_row IN LISTS _rows)
  if(NOT _row MATCHES "LAYERBLEND_ENTRY\\(([0-9a-f]+), *([A-Za-z]+), *([A-Za-z]+), *([A-Za-z0-9]+)\\)")
    message(FATAL_ERROR "unreadable export row: ${_row}")
  endif()
  set(_hash ${CMAKE_MATCH_1})
  string(LENGTH "${_hash}" _len)
  if(NOT _len EQUAL 32)
    message(FATAL_ERROR "export name is not 32 hex digits: ${_hash}")
  endif()
  list(APPEND _names ${_hash})
  list(APPEND _def "${_hash}=lb_entry_${_hash}")
  list(APPEND _externals "burst.initialize.externals.${_hash}")
  list(APPEND _statics "burst.initialize.statics.${_hash}")
  list(APPEND _def_init "burst.initialize.externals.${_hash}=lb_externals_${_hash}"
                        "burst.initialize.statics.${_hash}=lb_statics_${_hash}")
  math(EXPR _count "${_count} + 1")
endforeach()
if(NOT _count EQUAL 42)
  message(FATAL_ERROR "the export table has ${_count} rows, not 42")
endif()
list(APPEND _names ${_externals} ${_statics})
list(APPEND _def ${_def_init})
set(LAYERBLEND_EXPORT_NAMES ${_names})
set(LAYERBLEND_DEF_LINES ${_def})
