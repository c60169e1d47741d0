# Writes OUTPUT, the gzip-compressed man page of sna, with help2man from
# `sna --help`; a COMMANDS section holds each command's own --help (usage,
# positionals, options). Run at build time (cmake -P). The default plug-in
# path that --help shows is the build tree's; the page names INSTALLED_PLUGIN
# instead: where an installed sna finds the module, relative to itself (any
# install prefix), and where the package puts it.
#   -DSNA=... -DHELP2MAN=... -DGZIP=... -DBUILD_PLUGIN=... -DINSTALLED_PLUGIN=... -DOUTPUT=...

# roff text of one plain line: backslashes escaped, no leading control dot.
function(roff_text line out)
    string(REPLACE "\\" "\\e" line "${line}")
    string(REGEX REPLACE "^([.'])" "\\\\&\\1" line "${line}")
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(ask out)
    execute_process(COMMAND ${SNA} ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "sna ${ARGN} failed")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# lines(text out): the lines of a text as a list.
function(lines text out)
    string(REPLACE ";" "\\;" text "${text}")
    string(REPLACE "\n" ";" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands: the lines "  NAME  meaning" after "Subcommands:".
ask(main --help)
string(REGEX REPLACE ".*\nSubcommands:\n" "" listing "${main}")
lines("${listing}" listing)
set(commands "")
foreach(line ${listing})
    if(line MATCHES "^  ([a-z]+)  ")
        list(APPEND commands ${CMAKE_MATCH_1})
    endif()
endforeach()

set(include "[COMMANDS]\n")
foreach(command ${commands})
    ask(help ${command} --help)
    string(APPEND include ".SS \"sna ${command}\"\n")
    lines("${help}" lines)
    foreach(line ${lines})
        if(line STREQUAL "" OR line MATCHES "^Exit status:")
            continue()  # the exit status is on the page once
        elseif(line MATCHES "^(Positionals|Options):$")
            string(APPEND include ".PP\n\\fB${CMAKE_MATCH_1}:\\fR\n")
        elseif(line MATCHES "^  ([^ ]+( [A-Z.]+)*)  +([^ ].*)$")
            roff_text("${CMAKE_MATCH_1}" term)
            roff_text("${CMAKE_MATCH_3}" meaning)
            string(APPEND include ".TP\n\\fB${term}\\fR\n${meaning}\n")
        else()
            roff_text("${line}" text)
            string(APPEND include ".PP\n${text}\n")
        endif()
    endforeach()
endforeach()
get_filename_component(dir ${OUTPUT} DIRECTORY)
set(page ${dir}/sna.1)
file(WRITE ${page}.include "${include}")

execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 --include=${page}.include
            "--name=social-network analysis operators run over CSV tables" --output=${page} ${SNA}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "help2man failed")
endif()
file(READ ${page} roff)
# help2man writes a hyphen as \-.
string(REPLACE "-" "\\-" escaped "${BUILD_PLUGIN}")
string(REPLACE "-" "\\-" installed "${INSTALLED_PLUGIN}")
string(REPLACE "${BUILD_PLUGIN}" "${INSTALLED_PLUGIN}" roff "${roff}")
string(REPLACE "${escaped}" "${installed}" roff "${roff}")
file(WRITE ${page} "${roff}")
execute_process(COMMAND ${GZIP} -n -9 -f ${page} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "gzip failed")
endif()
file(REMOVE ${page}.include)
