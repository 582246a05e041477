cmake_minimum_required(VERSION 3.25)
# Fails when a file under ROOT/src includes a project header of a layer above its own, when a
# layer that stays plain C++ includes a Qt header, or when one backend of the platform includes
# another.
#
#   sources ← model ← card content ← card views ← shell
#                   ← platform ────────────────────↑
#   ui (Qt only) ← card views
#   chargelimit (the privileged helper) alone
#
# Card content (what a card shows, decided from the model) is the part of src/cards that the
# text report and the tests read without a display.
set(card_content Content CardTable ExportFigures JsonReport JsonWriter MetricsReport Summary)

set(allowed_sources sources)
set(allowed_model sources model)
set(allowed_card_content sources model card_content)
set(allowed_ui ui)
set(allowed_card_views sources model card_content ui card_views)
set(allowed_platform sources model platform)
set(allowed_shell sources model card_content ui card_views platform shell)
set(allowed_chargelimit chargelimit)
set(plain_cxx sources model card_content chargelimit)

# The platform's folders: one per backend, which never include each other, and the shared
# concerns any backend may use (but which use no backend). Files at the platform's top choose
# among the backends and may include them all. The simulated Mac writes a folder that the
# replayed folder's reader reads, so it may use that reader.
set(platform_backends linux mac replayed simulated)
set(platform_shared history runtime)
set(platform_simulated_may_use replayed)

# The platform folder of a path relative to src/: a backend, a shared concern, or "" at the top.
function(platform_folder_of path out)
    set(folder "")
    if(path MATCHES "^platform/([a-z]+)/")
        set(folder ${CMAKE_MATCH_1})
    endif()
    set(${out} ${folder} PARENT_SCOPE)
endfunction()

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
            elseif(layer STREQUAL "platform" AND target STREQUAL "platform")
                platform_folder_of(${f} from)
                platform_folder_of(${name} to)
                if(from AND NOT from STREQUAL to AND NOT to IN_LIST platform_shared AND
                   NOT to IN_LIST platform_${from}_may_use)
                    if(to STREQUAL "")
                        set(to "the choice of backend")
                    endif()
                    list(APPEND offenders "${f}: platform/${from} includes ${name} (${to})")
                endif()
            endif()
        endif()
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" text)
    message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
