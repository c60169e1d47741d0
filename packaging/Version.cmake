# Writes OUTPUT, a header defining SNA_VERSION: the project version, and the
# commit ("1.0 (git 0123abcd4567)") when SOURCE_DIR is a git checkout. Run at
# build time (cmake -P) whenever the checkout's HEAD moves; the header is
# rewritten only when its text changes, so that nothing recompiles otherwise.
set(text "${VERSION}")
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND hash)
        set(text "${VERSION} (git ${hash})")
    endif()
endif()
set(content "#pragma once\n// Generated at build time: the version that sna --version prints.\n#define SNA_VERSION \"${text}\"\n")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
    file(WRITE ${OUTPUT} "${content}")
endif()
