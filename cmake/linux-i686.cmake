# Linux on 32-bit x86: Debian's g++-i686-linux-gnu, run under qemu-i386,
# since not every x86-64 kernel runs 32-bit programs (this kind of machine's
# does not).
set(NUMCHECK_TRIPLE i686-linux-gnu)
set(NUMCHECK_QEMU qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
