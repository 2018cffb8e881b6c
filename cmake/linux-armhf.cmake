# Linux on 32-bit ARM with hardware floating point: Debian's
# g++-arm-linux-gnueabihf, run under qemu-arm.
set(NUMCHECK_TRIPLE arm-linux-gnueabihf)
set(NUMCHECK_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
