# Compile and link settings of the freestanding library: no C or C++ runtime,
# no exceptions, no stack protector, unwind tables kept so that a host
# exception raised from a service can pass through the library's frames.
set(LAYERBLEND_FREESTANDING_FLAGS
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-stack-protector -fno-math-errno -fwrapv
    -ffp-contract=off -fno-fast-math -funwind-tables)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Keeps GCC from turning the internal memset/memcpy bodies into calls to
  # themselves.
  list(APPEND LAYERBLEND_FREESTANDING_FLAGS -fno-tree-loop-distribute-patterns)
endif()

# wasm32 links a module, not a shared object: position-independent code
# there would import the memory and table bases from a dynamic loader.
set(LAYERBLEND_WASM OFF)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
  set(LAYERBLEND_WASM ON)
endif()

function(layerblend_freestanding target)
  target_compile_options(${target} PRIVATE ${LAYERBLEND_FREESTANDING_FLAGS})
  if(LAYERBLEND_WASM)
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  elseif(NOT WIN32)
    target_compile_options(${target} PRIVATE -fPIC -fvisibility=hidden -fvisibility-inlines-hidden)
    target_link_options(${target} PRIVATE -nostdlib)
    # A sanitized library calls into the sanitizer runtime of its host.
    if(NOT LAYERBLEND_SANITIZE)
      target_link_options(${target} PRIVATE -Wl,-z,defs)
    endif()
  endif()
endfunction()
