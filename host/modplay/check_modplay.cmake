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
if(NOT rc EQUAL 1 OR NOT err MATCHES "missing.mod: No such file or directory")
  message(FATAL_ERROR "missing file: exit ${rc}, said: ${err}")
endif()

# A directory given as the module: one line and a failure, no abort.
execute_process(COMMAND ${MODPLAY} --seconds 1 --wav ${WORK}/dir.wav ${WORK}
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^modplay: [^\n]*directory[^\n]*\n$")
  message(FATAL_ERROR "a directory as the module: exit ${rc}, said: ${err}")
endif()
# --force says, in one line, that it plays the bytes as a module anyway.
execute_process(COMMAND ${MODPLAY} --force --seconds 1 --wav ${WORK}/forced.wav ${WORK}/notes.txt
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT err MATCHES "^modplay: [^\n]*not a MOD module[^\n]*anyway[^\n]*\n$")
  message(FATAL_ERROR "--force on a non-module: exit ${rc}, said: ${err}")
endif()
# Emulated time is bounded: the bound is in the message.
execute_process(COMMAND ${MODPLAY} --seconds 1e7 --wav ${WORK}/long.wav ${WORK}/notes.txt
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 2 OR NOT err MATCHES "at most 1000000")
  message(FATAL_ERROR "--seconds 1e7: exit ${rc}, said: ${err}")
endif()
# A WAV that cannot be made names its path once.
execute_process(COMMAND ${MODPLAY} --seconds 1 --wav ${WORK}/no/such/dir/x.wav ${WORK}/notes.txt
                        --force
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
string(REGEX MATCHALL "no/such/dir/x.wav" named "${err}")
list(LENGTH named times)
if(NOT rc EQUAL 1 OR NOT times EQUAL 1)
  message(FATAL_ERROR "an impossible WAV path: exit ${rc}, said: ${err}")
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

# A trace that cannot be written (a full disk) fails the run.
if(EXISTS /dev/full)
  execute_process(COMMAND ${MODPLAY} --trace /dev/full --seconds 2 ${MODULE}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "/dev/full: writing the trace failed")
    message(FATAL_ERROR "--trace /dev/full: exit ${rc}, said: ${err}")
  endif()
endif()

# A module the player refuses (an 8CHN order naming pattern 255) is said in words, and the run
# that never started leaves neither a WAV nor a trace behind.
file(REMOVE ${WORK}/refused.wav ${WORK}/refused.trace)
execute_process(COMMAND ${MODPLAY} --wav ${WORK}/refused.wav --trace ${WORK}/refused.trace
                        ${HOSTILE}/8chn-pattern-255.mod
                RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 1 OR NOT err MATCHES "names pattern 255")
  message(FATAL_ERROR "refused module: exit ${rc}, said: ${err}")
endif()
if(EXISTS ${WORK}/refused.wav OR EXISTS ${WORK}/refused.trace)
  message(FATAL_ERROR "a refused module left its WAV or trace behind")
endif()

# --info: what the module holds, and no sound.
execute_process(COMMAND ${MODPLAY} --info ${MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "format   M.K., 31 samples, 4 channels"
   OR NOT out MATCHES "\n 1 [^\n]+ 6986 98\\+6888 +64 +\\+0")
  message(FATAL_ERROR "--info: exit ${rc}, printed: ${out} ${err}")
endif()

# Several modules to a directory: one WAV each; one that cannot be played is said in one line
# and skipped, and the exit code says that one failed.
file(REMOVE_RECURSE ${WORK}/many)
configure_file(${MODULE} ${WORK}/second.mod COPYONLY)
execute_process(COMMAND ${MODPLAY} --seconds 1 --out ${WORK}/many ${MODULE} ${WORK}/notes.txt
                        ${WORK}/missing.mod ${WORK}/second.mod
                RESULT_VARIABLE rc ERROR_VARIABLE err)
get_filename_component(stem ${MODULE} NAME_WE)
string(REGEX MATCHALL "\n" lines "${err}")
list(LENGTH lines count)
if(NOT rc EQUAL 1 OR NOT EXISTS ${WORK}/many/${stem}.wav OR NOT EXISTS ${WORK}/many/second.wav
   OR NOT count EQUAL 2
   OR NOT err MATCHES "notes.txt: not a MOD module" OR NOT err MATCHES "missing.mod: No such file")
  message(FATAL_ERROR "several modules: exit ${rc}, said: ${err}")
endif()

# Live with standard error not a terminal: no status line in the log.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy
                        ${MODPLAY} --seconds 1 ${MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR err MATCHES "pos [0-9]+/" OR NOT out MATCHES "title    ")
  message(FATAL_ERROR "live into a log: exit ${rc}, wrote: ${err}")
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

# Two modules of one name from two folders would write one WAV: the second is refused.
file(MAKE_DIRECTORY ${WORK}/a ${WORK}/b)
configure_file(${MODULE} ${WORK}/a/same.mod COPYONLY)
configure_file(${MODULE} ${WORK}/b/same.mod COPYONLY)
file(REMOVE_RECURSE ${WORK}/same)
execute_process(COMMAND ${MODPLAY} --seconds 1 --out ${WORK}/same ${WORK}/a/same.mod
                        ${WORK}/b/same.mod
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "b/same.mod: .*same.wav is the WAV of an earlier module")
  message(FATAL_ERROR "two modules of one name: exit ${rc}, said: ${err}")
endif()
