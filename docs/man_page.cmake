# SPDX-License-Identifier: GPL-2.0-or-later
# cmake -DSCDOC=... -DSOURCE=PAGE.scd -DPAGE=OUT -DPREFIX=... -DDATA_DIR=... -DDOC_DIR=...
#       -DSYSCONF_DIR=... -P: one man page, its paths under PREFIX (DATA_DIR and DOC_DIR relative
# to it) and the configured SYSCONF_DIR.
cmake_policy(VERSION 3.25)
set(BENCH_FULL_DATA_DIR "${PREFIX}/${DATA_DIR}")
set(BENCH_FULL_DOC_DIR "${PREFIX}/${DOC_DIR}")
cmake_path(NORMAL_PATH BENCH_FULL_DATA_DIR)
cmake_path(NORMAL_PATH BENCH_FULL_DOC_DIR)
# The system's settings are where the programs were configured to look (SYSCONF_DIR, /etc for
# the package), wherever the tree is installed.
set(BENCH_FULL_SYSCONF_DIR "${SYSCONF_DIR}")
configure_file("${SOURCE}" "${PAGE}.scd" @ONLY)
execute_process(COMMAND "${SCDOC}" INPUT_FILE "${PAGE}.scd" OUTPUT_FILE "${PAGE}"
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${PAGE}.scd")
