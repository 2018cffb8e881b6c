# The program against musl (Debian's musl-dev), as a static position
# independent program: it needs no loader and no library, so it runs on any
# Linux of its CPU, old or new. Only the program: the tests and GoogleTest
# stay on the compiler's own C library and C++ runtime. The program uses no
# part of the C++ runtime, only header-only parts of the C++ library, whose
# headers come first, then musl's C headers in place of the compiler's C
# library's, then GCC's own. numcheck_musl carries all of it.
include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "NUMCHECK_MUSL needs g++, whose start and end files "
                      "the program links")
endif()

string(REPLACE "-linux-gnu" "-linux-musl" musl_triple
       "${CMAKE_LIBRARY_ARCHITECTURE}")
set(musl_lib /usr/lib/${musl_triple})
set(musl_found ${musl_lib}/rcrt1.o)
if(NOT EXISTS ${musl_found} OR NOT IS_DIRECTORY /usr/include/${musl_triple})
  set(musl_found NOTFOUND)
endif()
numcheck_need_debian(musl-dev "musl for ${musl_triple}" "${musl_found}")

set(cxx_headers)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+")
    list(APPEND cxx_headers "SHELL:-isystem ${dir}")
  endif()
endforeach()
# Each -isystem goes with its folder ("SHELL:"), lest repeats be dropped.
# gcc_file(<variable> <option>): what the compiler says for <option>.
function(gcc_file variable option)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option}
                  OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${variable} ${file} PARENT_SCOPE)
endfunction()
gcc_file(gcc_headers -print-file-name=include)
gcc_file(crtbegin -print-file-name=crtbeginS.o)
gcc_file(crtend -print-file-name=crtendS.o)
gcc_file(libgcc -print-libgcc-file-name)

add_library(numcheck_musl INTERFACE)
target_compile_options(numcheck_musl INTERFACE
  -nostdinc ${cxx_headers} "SHELL:-isystem /usr/include/${musl_triple}"
  "SHELL:-isystem ${gcc_headers}"
  # The C++ library's headers ask which glibc they are on: none.
  "-D__GLIBC_PREREQ(major,minor)=0")
# rcrt1.o starts a static PIE: it applies the program's own relocations.
# -static-pie goes after the objects, behind the -pie that CMake gives every
# position independent program, so that it is the one that holds.
target_link_options(numcheck_musl INTERFACE
  -nostdlib ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${crtbegin})
target_link_libraries(numcheck_musl INTERFACE
  -static-pie ${musl_lib}/libc.a ${libgcc} ${crtend} ${musl_lib}/crtn.o)
