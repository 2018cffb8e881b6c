# Linux on 64-bit ARM: Debian's g++-aarch64-linux-gnu, run under qemu-aarch64.
set(NUMCHECK_TRIPLE aarch64-linux-gnu)
set(NUMCHECK_QEMU qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
