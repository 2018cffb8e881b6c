# Cross-building for 64-bit Windows with mingw-w64 (Debian's mingw-w64 and
# g++-mingw-w64-x86-64-posix). The -posix compilers: GoogleTest needs the
# threads that the -win32 ones lack.
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
find_program(NUMCHECK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
numcheck_need_debian(g++-mingw-w64-x86-64-posix "The mingw-w64 compiler"
                     "${NUMCHECK_MINGW_CXX}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
