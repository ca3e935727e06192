# Writes the C# host's declarations and its call frame's dispatch from the
# one export list:
#   cmake -DTABLE=include/layerblend/exports.h -DCS=Entries.g.cs -DC=call_forms.g.h -P GenerateEntries.cmake
# Either output may be left out. From the entry rows: one [DllImport] per
# row under its export name, the export and readable names in table order.
# From the form rows: the C# signature of every entry, the packing of a
# form's arguments into a call record (C#) and the call of an entry from
# such a record (C#, for calls without the frame, and C, for the frame).
file(READ ${TABLE} _text)
string(REGEX MATCHALL "LAYERBLEND_ENTRY\\([0-9a-f]+, *[A-Za-z]+, *[A-Za-z]+, *[A-Za-z0-9]+\\)" _rows "${_text}")
string(REGEX MATCHALL "LAYERBLEND_FORM\\([A-Za-z0-9]+, *[A-Za-z0-9_]+ *\\** *, *\\([^)]*\\)\\)" _form_rows "${_text}")

# A C type of the form list as C# spells it, and the field of a call slot
# (call_frame.h's LbhSlot, Native/CallFrame.cs's FrameSlot) that carries it.
function(_csharp_type ctype out)
  string(REPLACE "const " "" t "${ctype}")
  string(STRIP "${t}" t)
  string(REGEX REPLACE "^int32_t" "int" t "${t}")
  string(REGEX REPLACE "^uint32_t" "uint" t "${t}")
  string(REGEX REPLACE "^uint8_t" "byte" t "${t}")
  string(REGEX REPLACE "^LayerblendResolver$" "IntPtr" t "${t}")
  string(REPLACE " *" "*" t "${t}")
  if(NOT t MATCHES "^(void|byte|uint|int|float|IntPtr|(Pixel32|NativeArray|IntRect|CompositeResult|float|int)\\*)$")
    message(FATAL_ERROR "no C# spelling for the C type '${ctype}'")
  endif()
  set(${out} "${t}" PARENT_SCOPE)
endfunction()
function(_slot_field ctype out)
  if(ctype MATCHES "\\*|^LayerblendResolver$")
    set(f p)
  elseif(ctype STREQUAL "float")
    set(f f)
  elseif(ctype STREQUAL "int32_t")
    set(f i)
  elseif(ctype MATCHES "^uint(8|32)_t$")
    set(f u)
  else()
    message(FATAL_ERROR "no call slot for the C type '${ctype}'")
  endif()
  set(${out} ${f} PARENT_SCOPE)
endfunction()

# Per form: _<form>_ret, _<form>_args (C# parameter list), _<form>_pass (C#
# argument names), _<form>_unpack (C# arguments from a record c),
# _<form>_pack (C# statements filling a record c), _<form>_answer (the
# record's answer field, or empty) and _<form>_c (the C call from a record).
set(_forms "")
foreach(_row IN LISTS _form_rows)
  string(REGEX MATCH "LAYERBLEND_FORM\\(([A-Za-z0-9]+), *([A-Za-z0-9_]+ *\\**) *, *\\(([^)]*)\\)\\)" _m "${_row}")
  set(_form ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" _cret)
  string(REPLACE "," ";" _params "${CMAKE_MATCH_3}")
  list(APPEND _forms ${_form})
  _csharp_type("${_cret}" _ret)
  set(_${_form}_ret ${_ret})
  set(_${_form}_answer "")
  set(_${_form}_cresult "")
  if(NOT _cret STREQUAL "void")
    _slot_field("${_cret}" _f)
    string(TOUPPER ${_f} _F)
    set(_${_form}_answer ${_F})
    set(_${_form}_cresult "call->answer.${_f} = ")
    if(_f STREQUAL "p")
      set(_${_form}_cresult "call->answer.p = (void*)")
    endif()
  endif()
  set(_args "")
  set(_pass "")
  set(_unpack "")
  set(_pack "")
  set(_cargs "")
  set(_i 0)
  foreach(_param IN LISTS _params)
    string(STRIP "${_param}" _param)
    string(REGEX MATCH "^(.*[^A-Za-z0-9_])([A-Za-z_][A-Za-z0-9_]*)$" _pm "${_param}")
    string(STRIP "${CMAKE_MATCH_1}" _ctype)
    set(_name ${CMAKE_MATCH_2})
    # A C parameter may be named after a C# keyword ("out").
    if(_name MATCHES "^(out|in|ref|params|base|this|object|string|event|operator|checked|fixed|lock|namespace)$")
      set(_name "@${_name}")
    endif()
    _csharp_type("${_ctype}" _type)
    _slot_field("${_ctype}" _f)
    string(TOUPPER ${_f} _F)
    list(APPEND _args "${_type} ${_name}")
    list(APPEND _pass "${_name}")
    if(_f STREQUAL "p")
      if(_type STREQUAL "IntPtr")
        list(APPEND _unpack "c->Arg${_i}.P")
        string(APPEND _pack " c.Arg${_i}.P = ${_name};")
      else()
        list(APPEND _unpack "(${_type})c->Arg${_i}.P")
        string(APPEND _pack " c.Arg${_i}.P = (IntPtr)${_name};")
      endif()
    else()
      list(APPEND _unpack "c->Arg${_i}.${_F}")
      string(APPEND _pack " c.Arg${_i}.${_F} = ${_name};")
    endif()
    if(_f STREQUAL "p")
      list(APPEND _cargs "(${_ctype})a[${_i}].p")
    else()
      list(APPEND _cargs "a[${_i}].${_f}")
    endif()
    math(EXPR _i "${_i} + 1")
  endforeach()
  if(_i GREATER 4)
    message(FATAL_ERROR "the form ${_form} has ${_i} parameters; a call record holds 4")
  endif()
  list(JOIN _args ", " _${_form}_args)
  list(JOIN _pass ", " _${_form}_pass)
  list(JOIN _unpack ", " _${_form}_unpack)
  set(_${_form}_pack "${_pack}")
  list(JOIN _cargs ", " _cargs)
  set(_${_form}_c "${_${_form}_cresult}((LAYERBLEND_FORM_${_form})call->entry)(${_cargs})")
endforeach()
list(LENGTH _forms _form_count)
if(_form_count LESS 1)
  message(FATAL_ERROR "the export table has no form rows")
endif()

if(DEFINED C)
  set(_enum "")
  set(_cases "")
  foreach(_form IN LISTS _forms)
    string(APPEND _enum "    LBH_FORM_${_form},\n")
    string(APPEND _cases "    case LBH_FORM_${_form}:\n        ${_${_form}_c};\n        return 0;\n")
  endforeach()
  file(WRITE ${C}.tmp
"/* Generated at build time from include/layerblend/exports.h by
 * csharp/GenerateEntries.cmake; edit the table, not this file. */
enum {
${_enum}    LBH_FORM_COUNT
};

/* Calls the record's entry with its arguments, by the entry's form; answers
 * 0, or -1 for a form the table does not have. */
static inline int CallByForm(LbhCall* call) {
    const LbhSlot* a = call->args;
    (void)a;
    switch (call->form) {
${_cases}    }
    return -1;
}
")
  file(COPY_FILE ${C}.tmp ${C} ONLY_IF_DIFFERENT)
  file(REMOVE ${C}.tmp)
endif()

if(NOT DEFINED CS)
  return()
endif()

set(_enum "")
foreach(_form IN LISTS _forms)
  string(APPEND _enum "        ${_form},\n")
endforeach()
set(_packers "")
foreach(_form IN LISTS _forms)
  set(_sep "")
  if(NOT _${_form}_args STREQUAL "")
    set(_sep ", ")
  endif()
  string(APPEND _packers
    "        internal static FrameCall ${_form}(IntPtr entry${_sep}${_${_form}_args})\n"
    "        {\n"
    "            var c = new FrameCall { Entry = entry, Form = EntryForm.${_form} };${_${_form}_pack}\n"
    "            return c;\n"
    "        }\n\n")
endforeach()

set(_imports "")
set(_bound "")
set(_checked "")
set(_direct "")
set(_exports "")
set(_readable "")
set(_entry_forms "")
set(_count 0)
foreach(_row IN LISTS _rows)
  string(REGEX MATCH "LAYERBLEND_ENTRY\\(([0-9a-f]+), *([A-Za-z]+), *([A-Za-z]+), *([A-Za-z0-9]+)\\)" _m "${_row}")
  set(_hash ${CMAKE_MATCH_1})
  set(_name ${CMAKE_MATCH_2}_${CMAKE_MATCH_3})
  set(_form ${CMAKE_MATCH_4})
  if(NOT DEFINED _${_form}_ret)
    message(FATAL_ERROR "the row ${_name} has the form ${_form}, which the form list lacks")
  endif()
  set(_ret ${_${_form}_ret})
  set(_return "return ")
  if(_ret STREQUAL "void")
    set(_return "")
  endif()
  string(APPEND _imports
    "        [DllImport(Entries.Library, EntryPoint = \"${_hash}\", ExactSpelling = true)]\n"
    "        internal static extern ${_ret} ${_name}(${_${_form}_args});\n\n")
  string(APPEND _bound
    "        [MethodImpl(MethodImplOptions.NoInlining)]\n"
    "        internal static ${_ret} ${_name}(${_${_form}_args}) => Imports.${_name}(${_${_form}_pass});\n\n")
  string(APPEND _checked
    "        internal static ${_ret} ${_name}(${_${_form}_args})\n"
    "        {\n"
    "            if (!NativeLoader.IsLoaded) NativeLoader.EnsureLoaded();\n"
    "            ${_return}Bound.${_name}(${_${_form}_pass});\n"
    "        }\n\n")
  if(_${_form}_answer STREQUAL "")
    string(APPEND _direct "        internal static void ${_name}(FrameCall* c) => Entries.${_name}(${_${_form}_unpack});\n")
  elseif(_${_form}_answer STREQUAL "P")
    string(APPEND _direct "        internal static void ${_name}(FrameCall* c) => c->Answer.P = (IntPtr)Entries.${_name}(${_${_form}_unpack});\n")
  else()
    string(APPEND _direct "        internal static void ${_name}(FrameCall* c) => c->Answer.${_${_form}_answer} = Entries.${_name}(${_${_form}_unpack});\n")
  endif()
  string(APPEND _exports "            \"${_hash}\",\n")
  string(APPEND _readable "            \"${_name}\",\n")
  string(APPEND _entry_forms "            EntryForm.${_form},\n")
  math(EXPR _count "${_count} + 1")
endforeach()
if(NOT _count EQUAL 42)
  message(FATAL_ERROR "the export table has ${_count} rows, not 42")
endif()

file(WRITE ${CS}.tmp
"// Generated at build time from include/layerblend/exports.h by
// csharp/GenerateEntries.cmake; edit the table, not this file.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace LayerblendSharp.Native
{
    /// <summary>The argument forms of the entry points, as in the export table; the call frame numbers them alike.</summary>
    internal enum EntryForm
    {
${_enum}    }

    /// <summary>
    /// The library's entry points under their readable names, in initialisation order. Each
    /// call makes sure the library is loaded first: Mono binds a [DllImport] when it compiles
    /// the method that calls it, so the calls themselves sit one method further in.
    /// </summary>
    internal static unsafe class Entries
    {
        /// <summary>The library's name without prefix or suffix: layerblend.dll, liblayerblend.so, liblayerblend.dylib.</summary>
        internal const string Library = \"layerblend\";
        internal const int Count = ${_count};

        internal static readonly string[] ExportNames =
        {
${_exports}        };

        internal static readonly string[] ReadableNames =
        {
${_readable}        };

        internal static readonly EntryForm[] Forms =
        {
${_entry_forms}        };

${_checked}    }

    /// <summary>The entry points, compiled only once the library is loaded.</summary>
    internal static unsafe class Bound
    {
${_bound}    }

    internal static unsafe class Imports
    {
${_imports}    }

    /// <summary>A call record of each form, for the call frame.</summary>
    internal static unsafe class FrameCalls
    {
${_packers}    }

    /// <summary>Each entry on the arguments of a call record, called without the frame.</summary>
    internal static unsafe class DirectCalls
    {
${_direct}    }
}
")
# Only a changed table touches the output, so the assembly is not rebuilt
# for nothing.
file(COPY_FILE ${CS}.tmp ${CS} ONLY_IF_DIFFERENT)
file(REMOVE ${CS}.tmp)
