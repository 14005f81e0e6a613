# SPDX-License-Identifier: GPL-2.0-or-later
# Every build of the programs is hardened as Debian's hardening=+all hardens a package: stack
# protector, stack clash protection, control-flow protection, fortified libc calls, a position
# independent executable, read-only relocations bound at start-up. Fortify needs optimisation, so
# a Debug build (-O0) goes without; a sanitizer build too, whose checks of those calls reach further.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
if(NOT BENCH_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
