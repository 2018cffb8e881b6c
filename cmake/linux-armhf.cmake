# Linux on 32-bit ARM with hardware floating point: Debian's
# g++-arm-linux-gnueabihf, run under qemu-arm. It builds for ARMv7 with
# VFPv3-D16, as Debian's armhf, a CPU that `uname -m` names armv7l: the
# processor's name, as a native build would take it.
set(NUMCHECK_TRIPLE arm-linux-gnueabihf)
set(NUMCHECK_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
# GCC notes, wherever some standard containers are used, that GCC 7.1
# changed how their arguments are passed: all of this build comes from one
# compiler, so they say nothing here, and they would bury real warnings.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
