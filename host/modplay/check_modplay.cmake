# Runs the modplay executable as a user would and checks what it leaves behind:
#   cmake -DMODPLAY=path -DWORK=dir [-DMODULE=file.mod] -P check_modplay.cmake
file(MAKE_DIRECTORY ${WORK})

# A file that is not a module: a clear message and exit code 1.
file(WRITE ${WORK}/notes.txt "These are not the patterns you are looking for.\n")
execute_process(COMMAND ${MODPLAY} --seconds 1 ${WORK}/notes.txt
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "not a MOD module")
  message(FATAL_ERROR "non-module: exit ${rc}, said: ${err}")
endif()
execute_process(COMMAND ${MODPLAY} --seconds 1 ${WORK}/missing.mod
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot open")
  message(FATAL_ERROR "missing file: exit ${rc}, said: ${err}")
endif()

if(NOT MODULE OR NOT EXISTS ${MODULE})
  message(STATUS "no module to play; the playing checks are skipped")
  return()
endif()
# Two seconds headless: 100 song ticks at 50 a second, 2 s of 16-bit stereo at 44,100 Hz.
execute_process(COMMAND ${MODPLAY} --trace ${WORK}/t.trace --wav ${WORK}/t.wav --seconds 2
                        ${MODULE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "playing ${MODULE}: exit ${rc}, said: ${err}")
endif()
file(STRINGS ${WORK}/t.trace lines)
list(LENGTH lines count)
if(count LESS 99 OR count GREATER 101)
  message(FATAL_ERROR "trace has ${count} lines, not 100")
endif()
list(GET lines 0 first)
if(NOT first MATCHES "^0 0 0( [0-9]+:[0-9]+:[0-9]+:[0-9]+)+$")
  message(FATAL_ERROR "first trace line: ${first}")
endif()
file(SIZE ${WORK}/t.wav bytes)
math(EXPR expected "44 + 2 * 44100 * 4")
math(EXPR low "${expected} - 4000")
math(EXPR high "${expected} + 4000")
if(bytes LESS low OR bytes GREATER high)
  message(FATAL_ERROR "the WAV file has ${bytes} bytes, not about ${expected}")
endif()

# Without --seconds a trace is the song once, to the row before it comes round; --loops 2 is
# twice that (this song comes round to its first row).
execute_process(COMMAND ${MODPLAY} --trace ${WORK}/once.trace ${MODULE}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
execute_process(COMMAND ${MODPLAY} --trace ${WORK}/twice.trace --loops 2 ${MODULE}
                RESULT_VARIABLE rc2 ERROR_VARIABLE err2)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "tracing to the song's end: exit ${rc} and ${rc2}, said: ${err} ${err2}")
endif()
file(STRINGS ${WORK}/once.trace once)
file(STRINGS ${WORK}/twice.trace twice)
list(LENGTH once once_count)
list(LENGTH twice twice_count)
math(EXPR doubled "2 * ${once_count}")
if(once_count LESS 3000 OR NOT twice_count EQUAL doubled)
  message(FATAL_ERROR "the song once has ${once_count} trace lines and twice ${twice_count}")
endif()
execute_process(COMMAND ${MODPLAY} --loops 0 --trace ${WORK}/none.trace ${MODULE}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--loops wants")
  message(FATAL_ERROR "--loops 0: exit ${rc}, said: ${err}")
endif()
