# Embedded resources: a font table and an image table, compiled into the system's library.
#
#   caldris_add_resources(<font|image> FILES <file>... [DEPENDS <target>...])
#
# appends files to a table, in order. A file may be written during the build: DEPENDS names the
# targets that write it, and the table is embedded again whenever any of its files changes. A file's
# resource name is its file name with every "-" dropped and "." turned into "_".
# Lookups: kit/Resources.h.
#
# The image table's files, in table order, are CALDRIS_IMAGE_FILE_NAMES below; the artwork
# generator writes them and adds them with one call:
#
#   caldris_add_resources(image FILES <the names, each with its folder> DEPENDS <its target>)
#
# The tables are generated once every folder is configured (a deferred call at the end of the top
# folder), into the static library caldris_resources that CaldrisEQ links.

set(CALDRIS_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake")
set(CALDRIS_RESOURCES_BINARY_DIR "${CMAKE_BINARY_DIR}/resources")

# Licences of the embedded typefaces; they ship beside both modules.
set(CALDRIS_FONT_LICENCES
    "${CALDRIS_RESOURCES_BINARY_DIR}/fonts/LICENSE_FONT"
    "${CALDRIS_RESOURCES_BINARY_DIR}/fonts/LICENSE_DEJAVU")

# Copies the typefaces' licences into `folder` each time the module `target` is built.
function(caldris_ship_font_licences target folder)
    add_dependencies(${target} caldris_fonts)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
        COMMAND "${CMAKE_COMMAND}" -E copy ${CALDRIS_FONT_LICENCES} "${folder}"
        VERBATIM)
endfunction()

set(CALDRIS_IMAGE_FILE_NAMES)
foreach(base IN ITEMS
        lf_gain lmf_gain hmf_gain hf_gain lf_freq lmf_freq hmf_freq hf_freq drive interact
        hpf lpf scale output)
    list(APPEND CALDRIS_IMAGE_FILE_NAMES ${base}_1x.png ${base}_2x.png)
endforeach()
foreach(base IN ITEMS
        lf_gain lmf_gain hmf_gain hf_gain lf_freq lmf_freq hmf_freq hf_freq drive interact
        hpf lpf scale output)
    list(APPEND CALDRIS_IMAGE_FILE_NAMES ${base}_shadow_1x.png ${base}_shadow_2x.png)
endforeach()
foreach(base IN ITEMS
        lf_on lmf_on hmf_on hf_on lf_m lf_s lmf_m lmf_s hmf_m hmf_s hf_m hf_s
        pre0 pre1 pre2 trf0 trf1 trf2 autogain power driveled)
    list(APPEND CALDRIS_IMAGE_FILE_NAMES ${base}_1x.png ${base}_2x.png)
endforeach()
list(APPEND CALDRIS_IMAGE_FILE_NAMES
    bg_1x.jpg bg_2x.jpg ui_layout.json
    monogram-silver.svg wordmark-silver.svg orvik-horizontal-reversed.svg)

function(caldris_add_resources table)
    cmake_parse_arguments(ARG "" "" "FILES;DEPENDS" ${ARGN})
    if(NOT table MATCHES "^(font|image)$")
        message(FATAL_ERROR "caldris_add_resources: table must be font or image, not '${table}'")
    endif()
    foreach(file IN LISTS ARG_FILES)
        get_filename_component(file "${file}" ABSOLUTE)
        set_property(GLOBAL APPEND PROPERTY CALDRIS_RESOURCES_${table} "${file}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY CALDRIS_RESOURCE_PRODUCERS ${ARG_DEPENDS})
endfunction()

function(_caldris_embed_resources)
    set(out_dir "${CALDRIS_RESOURCES_BINARY_DIR}/embedded")
    file(MAKE_DIRECTORY "${out_dir}")
    get_property(producers GLOBAL PROPERTY CALDRIS_RESOURCE_PRODUCERS)
    set(sources)

    foreach(table IN ITEMS font image)
        get_property(files GLOBAL PROPERTY CALDRIS_RESOURCES_${table})

        # The list is rewritten only when it changes, so that configuring again rebuilds nothing.
        set(list_file "${out_dir}/${table}_files.txt")
        string(REPLACE ";" "\n" listing "${files}")
        file(WRITE "${list_file}.new" "${listing}\n")
        file(COPY_FILE "${list_file}.new" "${list_file}" ONLY_IF_DIFFERENT)

        set(source "${out_dir}/${table}_resources.cpp")
        add_custom_command(OUTPUT "${source}"
            COMMAND "${CMAKE_COMMAND}" -DTABLE=${table} "-DLIST_FILE=${list_file}"
                "-DOUTPUT=${source}" -P "${CALDRIS_EMBED_SCRIPT}"
            DEPENDS ${files} "${list_file}" "${CALDRIS_EMBED_SCRIPT}" ${producers}
            COMMENT "Embedding the ${table} resources"
            VERBATIM)
        list(APPEND sources "${source}")
    endforeach()

    add_library(caldris_resources STATIC ${sources})
    if(producers)
        add_dependencies(caldris_resources ${producers})
    endif()
    target_link_libraries(CaldrisEQ PRIVATE caldris_resources)
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _caldris_embed_resources)
