# Writes the binding's entry declarations from the one export list:
#   cmake -DTABLE=include/layerblend/exports.h -DOUT=Entries.g.cs -P GenerateEntries.cmake
# One [DllImport] per row, under its export name, with the C# form of the
# row's argument form; plus the export and readable names in table order.
file(READ ${TABLE} _text)
string(REGEX MATCHALL "LAYERBLEND_ENTRY\\([0-9a-f]+, *[A-Za-z]+, *[A-Za-z]+, *[A-Za-z0-9]+\\)" _rows "${_text}")

# C# signature of each argument form: return type, then parameters.
set(_Pixel_ret "void")
set(_Pixel_args "Pixel32* backdrop, Pixel32* source, Pixel32* result")
set(_Channel_ret "byte")
set(_Channel_args "uint backdrop, uint source")
set(_Channel32_ret "uint")
set(_Channel32_args "uint backdrop, uint source")
set(_Rgb_ret "float")
set(_Rgb_args "float r, float g, float b")
set(_RgbInPlace_ret "void")
set(_RgbInPlace_args "float* r, float* g, float* b")
set(_RgbInPlaceValue_ret "void")
set(_RgbInPlaceValue_args "float* r, float* g, float* b, float value")
set(_Select_ret "float*")
set(_Select_args "float* a, float* b")
set(_Bounds_ret "void")
set(_Bounds_args "NativeArray* rects, IntRect* bounds")
set(_Union_ret "void")
set(_Union_args "IntRect* target, IntRect* other")
set(_Transparency_ret "byte")
set(_Transparency_args "NativeArray* pixels")
set(_Flip_ret "void")
set(_Flip_args "Pixel32* pixels, int length, int* size")
set(_ScaleAlpha_ret "void")
set(_ScaleAlpha_args "NativeArray* pixels, float opacity")
set(_Composite_ret "void")
set(_Composite_args "NativeArray* layerPixels, NativeArray* layerRects, NativeArray* layerBlendModes, CompositeResult* result")

set(_imports "")
set(_exports "")
set(_readable "")
set(_forms "")
set(_count 0)
foreach(_row IN LISTS _rows)
  string(REGEX MATCH "LAYERBLEND_ENTRY\\(([0-9a-f]+), *([A-Za-z]+), *([A-Za-z]+), *([A-Za-z0-9]+)\\)" _m "${_row}")
  set(_hash ${CMAKE_MATCH_1})
  set(_name ${CMAKE_MATCH_2}_${CMAKE_MATCH_3})
  set(_form ${CMAKE_MATCH_4})
  if(NOT DEFINED _${_form}_ret)
    message(FATAL_ERROR "no C# form for ${_form} (row ${_name})")
  endif()
  string(APPEND _imports
    "        [DllImport(Library, EntryPoint = \"${_hash}\", ExactSpelling = true)]\n"
    "        internal static extern ${_${_form}_ret} ${_name}(${_${_form}_args});\n\n")
  string(APPEND _exports "            \"${_hash}\",\n")
  string(APPEND _readable "            \"${_name}\",\n")
  string(APPEND _forms "            EntryForm.${_form},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(NOT _count EQUAL 42)
  message(FATAL_ERROR "the export table has ${_count} rows, not 42")
endif()

file(WRITE ${OUT}.tmp
"// Generated at build time from include/layerblend/exports.h by
// csharp/GenerateEntries.cmake; edit the table, not this file.
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>The argument forms of the entry points, as in the export table.</summary>
    internal enum EntryForm
    {
        Pixel, Channel, Channel32, Rgb, RgbInPlace, RgbInPlaceValue, Select,
        Bounds, Union, Transparency, Flip, ScaleAlpha, Composite,
    }

    /// <summary>The library's entry points under their export names, in initialisation order.</summary>
    internal static unsafe class Entries
    {
        internal const string Library = \"liblayerblend.so\";
        internal const int Count = ${_count};

        // Mono binds these to the library beside the assembly, the file NativeLibrary opens
        // for its own lookups: one copy serves both.

        internal static readonly string[] ExportNames =
        {
${_exports}        };

        internal static readonly string[] ReadableNames =
        {
${_readable}        };

        internal static readonly EntryForm[] Forms =
        {
${_forms}        };

${_imports}    }
}
")
# Only a changed table touches the output, so the assembly is not rebuilt
# for nothing.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
