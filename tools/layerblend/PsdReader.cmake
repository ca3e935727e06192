# The Photoshop document reader on its own (zlib only): the tool links it,
# and the fuzz build, which has none of the tool's other libraries, builds
# it for its fuzz target.
find_package(ZLIB REQUIRED)
set(PSD_READER_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(layerblend_psd STATIC
  ${PSD_READER_DIR}/image.cpp
  ${PSD_READER_DIR}/psd_blend_keys.cpp
  ${PSD_READER_DIR}/psd_channels.cpp
  ${PSD_READER_DIR}/psd_groups.cpp
  ${PSD_READER_DIR}/psd_pixels.cpp
  ${PSD_READER_DIR}/psd_records.cpp
  ${PSD_READER_DIR}/psd_sections.cpp
  ${PSD_READER_DIR}/size_limits.cpp
)
target_include_directories(layerblend_psd PUBLIC ${PSD_READER_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(layerblend_psd PUBLIC ZLIB::ZLIB)
target_compile_options(layerblend_psd PRIVATE -Wall -Wextra)
