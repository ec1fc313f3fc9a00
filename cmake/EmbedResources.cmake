# Writes one resource table as C++: the bytes of every file (included by the assembler, so a large
# image costs no C++ parsing), its resource and file names, and the lookups by resource name.
# Run as: cmake -DTABLE=font|image -DLIST_FILE=<one path a line> -DOUTPUT=<file.cpp> -P this file

cmake_minimum_required(VERSION 3.22)

file(STRINGS "${LIST_FILE}" files)

if(TABLE STREQUAL "font")
    set(prefix font)
    set(Prefix Font)
else()
    set(prefix image)
    set(Prefix Image)
endif()

set(asm "")
set(decls "")
set(resource_names "")
set(file_names "")
set(cases "")
set(seen)
set(index 0)

foreach(path IN LISTS files)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Resource file missing: ${path}")
    endif()
    get_filename_component(file_name "${path}" NAME)
    string(REPLACE "-" "" resource_name "${file_name}")
    string(REPLACE "." "_" resource_name "${resource_name}")
    if(NOT resource_name MATCHES "^[A-Za-z0-9_]+$")
        message(FATAL_ERROR "Resource file name not usable as a resource name: ${file_name}")
    endif()
    if(resource_name IN_LIST seen)
        message(FATAL_ERROR "Two ${TABLE} resources share the name ${resource_name}")
    endif()
    list(APPEND seen "${resource_name}")

    string(REPLACE "\\" "\\\\" asm_path "${path}")
    string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
    set(symbol "caldris_${prefix}_${index}")
    # Each entry is followed by a zero byte (text resources can be read as C strings) and its size.
    string(APPEND asm
        "    \".section .rodata.${symbol},\\\"a\\\"\\n\"\n"
        "    \".balign 16\\n\"\n"
        "    \".globl ${symbol}\\n.hidden ${symbol}\\n${symbol}:\\n\"\n"
        "    \".incbin \\\"${asm_path}\\\"\\n\"\n"
        "    \"${symbol}_end:\\n.byte 0\\n.balign 4\\n\"\n"
        "    \".globl ${symbol}_size\\n.hidden ${symbol}_size\\n${symbol}_size:\\n\"\n"
        "    \".long ${symbol}_end - ${symbol}\\n\"\n")
    string(APPEND decls
        "    hidden_symbol extern const unsigned char ${symbol}[];\n"
        "    hidden_symbol extern const int ${symbol}_size;\n")
    string(APPEND resource_names "    \"${resource_name}\",\n")
    string(APPEND file_names "    \"${file_name}\",\n")
    string(APPEND cases
        "        case hashOf (\"${resource_name}\"):\n"
        "            if (std::strcmp (name, \"${resource_name}\") != 0) break;\n"
        "            size = ${symbol}_size;\n"
        "            return ${symbol};\n")
    math(EXPR index "${index} + 1")
endforeach()

if(asm STREQUAL "")
    set(asm_block "")
else()
    set(asm_block "asm (\n${asm}    \".previous\\n\");\n")
endif()

if(decls STREQUAL "")
    set(extern_block "")
else()
    set(extern_block "#define hidden_symbol __attribute__ ((visibility (\"hidden\")))\nextern \"C\"\n{\n${decls}}\n#undef hidden_symbol\n")
endif()

if(cases STREQUAL "")
    set(switch_block "    (void) hashOf;\n")
else()
    set(switch_block "    switch (hashOf (name))\n    {\n${cases}        default:\n            break;\n    }\n")
endif()

set(content "// Generated from the ${TABLE} resource list by the build; do not edit.
#include <cstring>

${asm_block}
${extern_block}
namespace orvik::resources
{

extern const char* const ${prefix}ResourceNames[];
extern const char* const ${prefix}FileNames[];
extern const int ${prefix}ResourceCount;
const void* get${Prefix}Resource (const char* name, int& size) noexcept;

const char* const ${prefix}ResourceNames[] = {
${resource_names}    nullptr
};

const char* const ${prefix}FileNames[] = {
${file_names}    nullptr
};

const int ${prefix}ResourceCount = ${index};

namespace
{
    constexpr unsigned int hashOf (const char* name) noexcept
    {
        unsigned int hash = 0;

        while (*name != 0)
            hash = 31u * hash + (unsigned char) *name++;

        return hash;
    }
}

const void* get${Prefix}Resource (const char* name, int& size) noexcept
{
    size = 0;

    if (name == nullptr || *name == 0)
        return nullptr;

${switch_block}
    return nullptr;
}

} // namespace orvik::resources
")

file(WRITE "${OUTPUT}" "${content}")
