# Linux on IBM Z, big-endian: Debian's g++-s390x-linux-gnu, run under
# qemu-s390x.
set(NUMCHECK_TRIPLE s390x-linux-gnu)
set(NUMCHECK_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
