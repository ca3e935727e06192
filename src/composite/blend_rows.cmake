# The row kernels: one file per instruction set, each compiled with that set
# enabled (only there), plus the run-time choice. x86-64 has SSE2 as its
# baseline and SSE4.1, AVX2 and AVX-512 chosen at run time; Arm64 always has
# NEON.
# -mavx2 does not enable FMA, and -ffp-contract=off forbids fusing anyway.
target_sources(layerblend_ops PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blend_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blend_rows_base.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../core/cpu_features.cpp
)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(layerblend_ops PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/blend_rows_sse41.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blend_rows_avx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blend_rows_avx512.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/blend_rows_sse41.cpp PROPERTIES COMPILE_OPTIONS "-msse4.1")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/blend_rows_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
  # These four imply FMA on both compilers; -ffp-contract=off keeps every
  # product and sum rounded on its own, and the binary checks look for
  # fused instructions of every width.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/blend_rows_avx512.cpp PROPERTIES COMPILE_OPTIONS
    "-mavx512f;-mavx512dq;-mavx512bw;-mavx512vl")
endif()
