# Cross-building for Linux on another CPU with Debian's cross compilers
# (g++-<triple>), included by the toolchain file of each target, which sets
# NUMCHECK_TRIPLE, CMAKE_SYSTEM_PROCESSOR and NUMCHECK_QEMU, the qemu-user
# program (Debian's qemu-user) that runs the target's programs. CTest and the
# tests start them through CMAKE_CROSSCOMPILING_EMULATOR, with the target's
# libraries from Debian's cross packages, so that nothing has to be
# registered with the kernel.
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
find_program(NUMCHECK_CROSS_CXX ${NUMCHECK_TRIPLE}-g++)
numcheck_need_debian(g++-${NUMCHECK_TRIPLE} "The ${NUMCHECK_TRIPLE} compiler"
                     "${NUMCHECK_CROSS_CXX}")
set(sysroot /usr/${NUMCHECK_TRIPLE})
if(NOT IS_DIRECTORY ${sysroot}/lib)
  set(sysroot NOTFOUND)
endif()
numcheck_need_debian(g++-${NUMCHECK_TRIPLE}
                     "The ${NUMCHECK_TRIPLE} C library in /usr/${NUMCHECK_TRIPLE}"
                     "${sysroot}")
find_program(NUMCHECK_QEMU_PROGRAM ${NUMCHECK_QEMU})
numcheck_need_debian(qemu-user ${NUMCHECK_QEMU} "${NUMCHECK_QEMU_PROGRAM}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NUMCHECK_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NUMCHECK_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${NUMCHECK_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${NUMCHECK_QEMU} -L /usr/${NUMCHECK_TRIPLE})
