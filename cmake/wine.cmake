# Runs the Windows build's programs here, under Wine (Debian's wine64), in a
# prefix of the build directory's own, without a display and without Wine's own
# messages. CTest runs each test program through the `run-wine` script that
# this writes; the tests' fixture starts Wine's services first (`--start`)
# and ends them last (`--stop`).
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
find_program(NUMCHECK_WINE wine64 PATHS /usr/lib/wine)
find_program(NUMCHECK_WINESERVER wineserver PATHS /usr/lib/wine)
numcheck_need_debian(wine64 "Wine" "${NUMCHECK_WINE}")
numcheck_need_debian(wine64 "Wine's server" "${NUMCHECK_WINESERVER}")
set(NUMCHECK_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/run-wine.in
               ${PROJECT_BINARY_DIR}/run-wine @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/run-wine)
