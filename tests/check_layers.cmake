cmake_minimum_required(VERSION 3.25)
# Fails when a file under ROOT/src includes a project header of a layer above its own, or when a
# layer that stays plain C++ includes a Qt header.
#
#   sources ← model ← card content ← card views ← shell
#                   ← platform ────────────────────↑
#   ui (Qt only) ← card views
#   chargelimit (the privileged helper) alone
#
# Card content (what a card shows, decided from the model) is the part of src/cards that the
# text report and the tests read without a display.
set(card_content Content CardTable)

set(allowed_sources sources)
set(allowed_model sources model)
set(allowed_card_content sources model card_content)
set(allowed_ui ui)
set(allowed_card_views sources model card_content ui card_views)
set(allowed_platform sources model platform)
set(allowed_shell sources model card_content ui card_views platform shell)
set(allowed_chargelimit chargelimit)
set(plain_cxx sources model card_content chargelimit)

# The layer of a path relative to src/, such as "cards/Content.h".
function(layer_of path out)
    string(REGEX MATCH "^[a-z]+" folder "${path}")
    if(folder STREQUAL "cards")
        get_filename_component(stem "${path}" NAME_WE)
        if(stem IN_LIST card_content)
            set(folder card_content)
        else()
            set(folder card_views)
        endif()
    endif()
    set(${out} ${folder} PARENT_SCOPE)
endfunction()

set(offenders "")
file(GLOB_RECURSE files RELATIVE ${ROOT}/src ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.mm)
foreach(f ${files})
    layer_of(${f} layer)
    if(NOT DEFINED allowed_${layer})
        list(APPEND offenders "${f}: in no known layer")
        continue()
    endif()
    file(STRINGS ${ROOT}/src/${f} includes REGEX "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"]")
    foreach(line ${includes})
        string(REGEX REPLACE "^[^<\"]*[<\"]([^>\"]+)[>\"].*$" "\\1" name "${line}")
        if(layer IN_LIST plain_cxx AND name MATCHES "^(Q[A-Za-z]|qt|Qt)")
            list(APPEND offenders "${f}: Qt header ${name} in a plain C++ layer")
        endif()
        if(EXISTS ${ROOT}/src/${name})
            layer_of(${name} target)
            if(NOT target IN_LIST allowed_${layer})
                list(APPEND offenders "${f}: ${layer} includes ${name} (${target})")
            endif()
        endif()
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
