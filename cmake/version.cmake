# SPDX-License-Identifier: GPL-2.0-or-later
# The version the programs and packages report, from git in a git checkout, else the project
# version. Built from the last release tag vX.Y.Z and the number of commits since it (or, before
# the first tag, since the first commit), so a later commit always sorts higher, for dpkg too:
# 0.1.0+412.ga4b595d, then 0.1.0+413.gbafd667; a tagged commit is X.Y.Z itself, and uncommitted
# changes add .dirty, which sorts after the commit they were made on.
#
# Run as a script (cmake -P) at build time, it writes OUTPUT, a header with BENCH_PROJECT and
# BENCH_VERSION, touching it only when the version changed, so the programs name the commit they
# were built from without a reconfigure; without OUTPUT it prints the version (debian/rules).

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

function(bench_git source_dir out_var)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source_dir}" ${ARGN}
                  OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(output "")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

function(bench_describe_version source_dir fallback out_var)
  set(version "${fallback}")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${source_dir}/.git")
    bench_git("${source_dir}" described describe --tags --match "v[0-9]*" --long --dirty --abbrev=7)
    if(described MATCHES "^v([0-9][^-]*)-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
      set(release "${CMAKE_MATCH_1}")
      set(count "${CMAKE_MATCH_2}")
      set(commit "${CMAKE_MATCH_3}")
      set(dirty "${CMAKE_MATCH_4}")
    else()
      bench_git("${source_dir}" count rev-list --count HEAD)
      bench_git("${source_dir}" commit rev-parse --short=7 HEAD)
      bench_git("${source_dir}" dirty describe --always --dirty)
      set(release "${fallback}")
      string(REGEX MATCH "-dirty$" dirty "${dirty}")
    endif()
    if(count STREQUAL "0")
      set(version "${release}")
    elseif(count MATCHES "^[0-9]+$" AND commit)
      set(version "${release}+${count}.g${commit}")
    endif()
    if(dirty AND count MATCHES "^[0-9]+$")
      if(count STREQUAL "0")
        set(version "${version}+dirty")
      else()
        set(version "${version}.dirty")
      endif()
    endif()
  endif()
  set(${out_var} "${version}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  bench_describe_version("${SOURCE_DIR}" "${FALLBACK}" BENCH_VERSION)
  if(NOT OUTPUT)
    message(NOTICE "${BENCH_VERSION}")  # cmake -DSOURCE_DIR=... -DFALLBACK=... -P: the version
    return()
  endif()
  string(CONCAT text "// Written by the build from git describe.\n#pragma once\n"
                     "#define BENCH_PROJECT \"${PROJECT}\"\n#define BENCH_VERSION \"${BENCH_VERSION}\"\n")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${OUTPUT}" "${text}")
  endif()
endif()
