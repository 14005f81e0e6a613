# SPDX-License-Identifier: GPL-2.0-or-later
# The version the programs report: `git describe` in a git checkout, else the project version.
#
# Included, it defines bench_describe_version(). Run as a script (cmake -P) at build time, it
# writes OUTPUT, a header with BENCH_PROJECT and BENCH_VERSION, touching it only when the version
# changed, so the programs name the commit they were built from without a reconfigure.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(bench_describe_version source_dir fallback out_var)
  set(version "${fallback}")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${source_dir}/.git")
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" -C "${source_dir}" describe --tags --match "v[0-9]*" --always --dirty
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND described)
      if(described MATCHES "^v([0-9].*)$")
        set(version "${CMAKE_MATCH_1}")
      else()
        # No release tag yet: only the commit, so it goes after the project version.
        set(version "${fallback}-g${described}")
      endif()
    endif()
  endif()
  set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  bench_describe_version("${SOURCE_DIR}" "${FALLBACK}" BENCH_VERSION)
  string(CONCAT text "// Written by the build from git describe.\n#pragma once\n"
                     "#define BENCH_PROJECT \"${PROJECT}\"\n#define BENCH_VERSION \"${BENCH_VERSION}\"\n")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
  endif()
endif()
