# Linux on 64-bit POWER, little-endian: Debian's g++-powerpc64le-linux-gnu,
# run under qemu-ppc64le.
set(NUMCHECK_TRIPLE powerpc64le-linux-gnu)
set(NUMCHECK_QEMU qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
