# One fuzz test: the harness HARNESS runs RUNS inputs with a fixed seed,
# starting from the seed corpus SEEDS. New inputs go to a fresh corpus under
# WORK (never into SEEDS), a crashing input to WORK/artifacts; the
# harness's own temporary files go under WORK too (TMPDIR).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/artifacts")
set(ENV{TMPDIR} "${WORK}")
execute_process(
    COMMAND "${HARNESS}" -runs=${RUNS} -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=2048
            "-artifact_prefix=${WORK}/artifacts/" "${WORK}/corpus" "${SEEDS}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(GLOB found "${WORK}/artifacts/*")
    message(FATAL_ERROR "${HARNESS} failed (${status}); input kept: ${found}")
endif()
