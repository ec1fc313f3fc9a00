# Copies each typeface and licence to its name in the build tree; a missing one stops the build.
# Run as: cmake -DFROM=<node_modules/@expo-google-fonts> -DTO=<folder> -DCOPIES=<src=name|...> -P this file

cmake_minimum_required(VERSION 3.22)

string(REPLACE "|" ";" COPIES "${COPIES}")
file(MAKE_DIRECTORY "${TO}")

foreach(copy IN LISTS COPIES)
    string(REGEX REPLACE "=.*$" "" source "${copy}")
    string(REGEX REPLACE "^.*=" "" name "${copy}")
    if(NOT IS_ABSOLUTE "${source}")
        set(source "${FROM}/${source}")
    endif()
    if(NOT EXISTS "${source}")
        message(FATAL_ERROR "Typeface file missing: ${source} (wanted as ${name}). The Barlow fonts "
            "come from npm ci in the build tree (resources/package-lock.json); DejaVu Sans and its "
            "licence from Debian's fonts-dejavu-core (tools/deps.sh).")
    endif()
    file(COPY_FILE "${source}" "${TO}/${name}")
endforeach()
