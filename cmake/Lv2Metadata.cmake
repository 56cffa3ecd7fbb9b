# Completes the Turtle that JUCE's LV2 helper writes into the bundle, so that it describes
# the plug-in consistently:
#   - every lv2:default, lv2:minimum and lv2:maximum is a decimal, as the atom:Float range
#     of the parameters says (the helper writes whole numbers as integers);
#   - the scale points of choices hold the plain index the plug-in reads and writes, not
#     the normalised value;
#   - the plug-in carries its class, its licence and a label for the program property of
#     the factory presets.
# Run as a build step after the helper: cmake -DBUNDLE=<dir.lv2> -DPLUGIN_URI=<uri>
#   -DPLUGIN_CLASSES=<"lv2:XPlugin, ..."> -DLICENSE=<uri> -P Lv2Metadata.cmake
# Running it twice changes nothing.

cmake_minimum_required(VERSION 3.22)

foreach(var BUNDLE PLUGIN_URI PLUGIN_CLASSES LICENSE)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
        message(FATAL_ERROR "Lv2Metadata.cmake: ${var} is not given")
    endif()
endforeach()

set(dsp "${BUNDLE}/dsp.ttl")
set(manifest "${BUNDLE}/manifest.ttl")
foreach(file "${dsp}" "${manifest}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "Lv2Metadata.cmake: ${file} not found")
    endif()
endforeach()

# Renumbers the rdf:value of each scale point list, in order, from the minimum of the
# description that holds it. JUCE lists a choice's points in index order.
function(renumber_scale_points text out)
    set(result "")
    set(rest "${text}")
    while(TRUE)
        string(FIND "${rest}" "lv2:scalePoint" at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${rest}" 0 ${at} head)
        string(FIND "${head}" "lv2:minimum " minAt REVERSE)
        if(minAt EQUAL -1)
            message(FATAL_ERROR "Lv2Metadata.cmake: scale points without a minimum")
        endif()
        math(EXPR minAt "${minAt} + 12")
        string(SUBSTRING "${head}" ${minAt} 40 minText)
        string(REGEX MATCH "^-?[0-9]+" index "${minText}")
        string(APPEND result "${head}")

        string(SUBSTRING "${rest}" ${at} -1 rest)
        string(FIND "${rest}" "] ." endAt)
        if(endAt EQUAL -1)
            message(FATAL_ERROR "Lv2Metadata.cmake: unterminated scale point list")
        endif()
        math(EXPR endAt "${endAt} + 3")
        string(SUBSTRING "${rest}" 0 ${endAt} points)
        string(SUBSTRING "${rest}" ${endAt} -1 rest)

        while(TRUE)
            string(FIND "${points}" "rdf:value " valueAt)
            if(valueAt EQUAL -1)
                break()
            endif()
            math(EXPR valueAt "${valueAt} + 10")
            string(SUBSTRING "${points}" 0 ${valueAt} before)
            string(SUBSTRING "${points}" ${valueAt} -1 points)
            string(REGEX REPLACE "^[-+0-9.eE]+" "" points "${points}")
            string(APPEND result "${before}${index}.0")
            math(EXPR index "${index} + 1")
        endwhile()
        string(APPEND result "${points}")
    endwhile()
    string(APPEND result "${rest}")
    set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Whole numbers of the range properties become decimals ("15" -> "15.0"); decimals and
# exponents are left as they are.
function(decimal_ranges text out)
    string(REGEX REPLACE "(lv2:(default|minimum|maximum)[ \t]+-?[0-9]+)([ \t]+[;.]|[ \t]*\n)" "\\1.0\\3" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(pluginType "a lv2:Plugin ;")
set(pluginTypes "a lv2:Plugin , doap:Project , ${PLUGIN_CLASSES} ;")

file(READ "${dsp}" ttl)
renumber_scale_points("${ttl}" ttl)
decimal_ranges("${ttl}" ttl)
string(REPLACE "\t${pluginType}\n" "\t${pluginTypes}\n" ttl "${ttl}")
if(NOT ttl MATCHES "doap:license")
    string(REGEX REPLACE "(\tdoap:name \"[^\"\n]*\" ;\n)" "\\1\tdoap:license <${LICENSE}> ;\n" ttl "${ttl}")
endif()
file(WRITE "${dsp}" "${ttl}")

file(READ "${manifest}" ttl)
string(REPLACE "\t${pluginType}\n" "\ta lv2:Plugin , ${PLUGIN_CLASSES} ;\n" ttl "${ttl}")
# The factory presets store their number under this property.
if(NOT ttl MATCHES "rdf:Property")
    string(REPLACE "@prefix rdfs:" "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:" ttl "${ttl}")
    string(APPEND ttl "\n<${PLUGIN_URI}:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n"
                      "\trdfs:comment \"Number of the factory program a preset selects.\" .\n")
endif()
file(WRITE "${manifest}" "${ttl}")
