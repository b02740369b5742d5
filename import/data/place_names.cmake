# Makes place_names.inc, the table of state and country names that the
# import's place proposals start from, out of the two lists beside it:
#
#   us-states.tsv   code, tab, full name, tab, further spellings
#   countries.txt   one name of a country or historic land a line
#
# Run from anywhere after changing a list, and keep the result with it:
#
#   cmake -P import/data/place_names.cmake
#
# Every state comes first, by its code and by each of its names, so that a
# name on both lists is a state.  Names are written as the import reads
# them, in code page 437; letters beyond ASCII become octal escapes, and a
# letter that code page 437 lacks stops the run.
cmake_minimum_required(VERSION 3.20)
set(dir ${CMAKE_CURRENT_LIST_DIR})
set(out ${dir}/place_names.inc)

# UTF-8 letters of the lists and their code page 437 bytes (octal).
set(cp437
    "Ç=200" "ü=201" "é=202" "â=203" "ä=204" "à=205" "å=206" "ç=207"
    "ê=210" "ë=211" "è=212" "ï=213" "î=214" "ì=215" "Ä=216" "Å=217"
    "É=220" "æ=221" "Æ=222" "ô=223" "ö=224" "ò=225" "û=226" "ù=227"
    "ÿ=230" "Ö=231" "Ü=232" "á=240" "í=241" "ó=242" "ú=243" "ñ=244"
    "Ñ=245" "ß=341")

function(cp437_literal name result)
    if(name MATCHES "[\"\\\\]")
        message(FATAL_ERROR "quote or backslash in place name: ${name}")
    endif()
    set(s "${name}")
    foreach(pair IN LISTS cp437)
        string(REGEX MATCH "^(.+)=([0-7]+)$" _ "${pair}")
        string(REPLACE "${CMAKE_MATCH_1}" "\\${CMAKE_MATCH_2}" s "${s}")
    endforeach()
    string(REGEX MATCH "[^ -~]" bad "${s}")
    if(bad)
        message(FATAL_ERROR "letter outside code page 437 in place name: ${name}")
    endif()
    set(${result} "${s}" PARENT_SCOPE)
endfunction()

set(body "")
set(seen "")
function(add_name name code)
    string(STRIP "${name}" name)
    if(name STREQUAL "")
        return()
    endif()
    string(TOUPPER "${name}" folded)
    if("${folded}" IN_LIST seen)
        return()
    endif()
    list(APPEND seen "${folded}")
    set(seen "${seen}" PARENT_SCOPE)
    cp437_literal("${name}" literal)
    set(body "${body}    {\"${literal}\", \"${code}\"},\n" PARENT_SCOPE)
endfunction()

file(STRINGS ${dir}/us-states.tsv states ENCODING UTF-8)
foreach(line IN LISTS states)
    if(line MATCHES "^#")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 code)
    if(NOT code MATCHES "^[A-Z][A-Z]$")
        message(FATAL_ERROR "bad state code in us-states.tsv: ${line}")
    endif()
    foreach(name IN LISTS fields)
        add_name("${name}" ${code})
    endforeach()
endforeach()

file(STRINGS ${dir}/countries.txt countries ENCODING UTF-8)
foreach(line IN LISTS countries)
    if(line MATCHES "^#")
        continue()
    endif()
    add_name("${line}" X)
endforeach()

file(WRITE ${out}
    "// Made by place_names.cmake from us-states.tsv and countries.txt; do not edit.\n"
    "// Each name with the state code it is proposed with (\"X\": a foreign place).\n"
    "static const PlaceName PlaceNames[] = {\n${body}};\n")
