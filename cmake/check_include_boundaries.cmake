# SPDX-License-Identifier: GPL-2.0-or-later
# Fails the build when a room includes a room it must not see. Run with -DROOT=<source dir>.
cmake_policy(SET CMP0057 NEW)
# station/ is the PC and sees only itself; replay/ (field recordings and their replay) and relay/
# see the PC; the programs' procedures see relay/ and station/ (their main.cpp, which builds the
# station from the command line, also sees runner/ and record/, and their record profile record/). output/, the files written and
# the HTML kit of every page, sees only station/. command_line/, the reader of the options that
# the programs' runner and benchstation-results share, sees only itself. kinds/, each test kind's
# result, recording, keys and page section, sees station/ and output/, and is seen by record/ and
# results/. record/, what a run keeps, watches the station
# and knows nothing of the runner that tells it what to keep, and writes runs into results/, which
# takes them as their reports and sees only station/ (its command, benchstation-results, also
# writes the line's page with output/); runner/ sees every room but the programs.
# Tests are free to reach wherever their fixture lives.
set(rules
  "station:station"
  "replay:replay,station"
  "relay:relay,station"
  "output:output,station"
  "command_line:command_line"
  "kinds:kinds,output,station"
  "record:record,kinds,output,results,station"
  "runner:runner,command_line,kinds,output,record,replay,results,sim,relay,station"
  "relaytest16:relaytest16,relay,station"
  "relaytest8:relaytest8,relay,station"
  "cospoll:cospoll,relay,station"
  "results:results,kinds,station"
  "results/command:results,command_line,output,station"
)
set(violations "")
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 room)
  list(GET parts 1 allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  file(GLOB_RECURSE sources "${ROOT}/${room}/*.cpp" "${ROOT}/${room}/*.h")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${ROOT}" "${source}")
    # A room below a room keeps a rule of its own.
    if(room STREQUAL "results" AND relative MATCHES "^results/command/")
      continue()
    endif()
    if(relative MATCHES "/tests/" OR relative MATCHES "^[^/]+/main\\.cpp$")
      continue()
    endif()
    # A program's record profile is record/'s description of a run filled in from the program's
    # own tables: it alone of the program's files sees record/.
    set(allowed_here ${allowed})
    if(relative MATCHES "^(relaytest16|relaytest8|cospoll)/record_profile\\.(cpp|h)$")
      list(APPEND allowed_here record kinds)
    endif()
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"/]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"/]+)/.*" "\\1" target "${line}")
      # A program's identity.h (its name and board, nothing else) is read by the results database,
      # which files each run under its program's board, from results/program_boards.cpp alone.
      if(relative STREQUAL "results/program_boards.cpp" AND
         line MATCHES "^#include \"(relaytest16|relaytest8|cospoll)/identity\\.h\"$")
        continue()
      endif()
      if(NOT target IN_LIST allowed_here)
        string(APPEND violations "  ${relative}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "includes across a room boundary (see cmake/check_include_boundaries.cmake):\n${violations}")
endif()
