# The guard words of the update-mode command and the two boot tokens that the
# devices require. Defined once here; the updater, the command-line tool and the
# simulator all read the generated header.
set(ZARVIK_GUARD_WORD_1 "0x5A4B4654" CACHE STRING "First guard word of CMD_ENTER_BOOT")
set(ZARVIK_GUARD_WORD_2 "0x424F4F54" CACHE STRING "Second guard word of CMD_ENTER_BOOT")
set(ZARVIK_CONSOLE_BOOT_TOKEN "kt4711" CACHE STRING "Console boot token: two lower-case letters and four digits")
set(ZARVIK_SCOREBOARD_BOOT_TOKEN "sb2309" CACHE STRING "Scoreboard boot token: two lower-case letters and four digits")

configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in
               ${CMAKE_BINARY_DIR}/generated/zarvik/settings.h @ONLY)
# The version every program and package shows: project()'s, and nowhere else.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${CMAKE_BINARY_DIR}/generated/zarvik/version.h @ONLY)
add_library(zarvik_settings INTERFACE)
target_include_directories(zarvik_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
