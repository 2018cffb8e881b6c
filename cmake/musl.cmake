# The program against musl (Debian's musl-dev), as a static position
# independent program: it needs no loader and no library, so it runs on any
# Linux of its CPU, old or new. Only the program: the tests and GoogleTest
# stay on the compiler's own C library and C++ runtime. The program uses no
# part of the C++ runtime, only header-only parts of the C++ library, whose
# headers come first, then musl's C headers in place of the compiler's C
# library's, then GCC's own. numcheck_musl carries all of it.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "NUMCHECK_MUSL needs g++, whose start and end files "
                      "the program links")
endif()

# musl's files: by default in Debian's multiarch directories for the target's CPU
# (musl-dev of that architecture); elsewhere, or for another musl, in the
# directories given. Whatever the directories, their files must be musl's, lest
# another C library be linked in as if it were.
set(musl_lib)
set(musl_include)
if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "-linux-gnu")
  string(REPLACE "-linux-gnu" "-linux-musl" musl_triple
         "${CMAKE_LIBRARY_ARCHITECTURE}")
  set(musl_lib /usr/lib/${musl_triple})
  set(musl_include /usr/include/${musl_triple})
endif()
set(NUMCHECK_MUSL_LIBDIR "${musl_lib}"
    CACHE PATH "The directory of musl's rcrt1.o, crti.o, crtn.o and libc.a")
set(NUMCHECK_MUSL_INCLUDEDIR "${musl_include}"
    CACHE PATH "The directory of musl's C headers")
set(musl_lib ${NUMCHECK_MUSL_LIBDIR})
set(musl_include ${NUMCHECK_MUSL_INCLUDEDIR})

set(musl_found FALSE)
if(musl_lib AND musl_include AND EXISTS ${musl_lib}/libc.a)
  # bits/alltypes.h is musl's own header, and musl's libc.a names the
  # variable its locales come from: glibc has neither.
  file(STRINGS ${musl_lib}/libc.a musl_found LIMIT_COUNT 1 REGEX MUSL_LOCPATH)
  foreach(file ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${musl_lib}/crtn.o
               ${musl_include}/bits/alltypes.h)
    if(NOT EXISTS ${file})
      set(musl_found FALSE)
    endif()
  endforeach()
endif()
if(NOT musl_found)
  set(musl_package "musl's development files")
  if(musl_triple)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE}
                            -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE debian_arch ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(musl_package "Debian's musl-dev:${debian_arch}")
    if(NOT debian_arch)
      set(musl_package "Debian's musl-dev for ${CMAKE_LIBRARY_ARCHITECTURE}")
    endif()
  endif()
  message(FATAL_ERROR "musl for the static program is missing: install "
    "${musl_package}, or set NUMCHECK_MUSL_LIBDIR to the directory of musl's "
    "rcrt1.o, crti.o, crtn.o and libc.a (now \"${musl_lib}\") and "
    "NUMCHECK_MUSL_INCLUDEDIR to the directory of its C headers (now "
    "\"${musl_include}\"). The presets are made for Debian 12 and its "
    "derivatives.")
endif()

set(cxx_headers)
foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
  if(dir MATCHES "/c\\+\\+")
    list(APPEND cxx_headers "SHELL:-isystem ${dir}")
  endif()
endforeach()
# Each -isystem goes with its directory ("SHELL:"), lest repeats be dropped.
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
  -nostdinc ${cxx_headers} "SHELL:-isystem ${musl_include}"
  "SHELL:-isystem ${gcc_headers}"
  # The C++ library's headers ask which glibc they are on: none.
  "-D__GLIBC_PREREQ(major,minor)=0")
# rcrt1.o starts a static PIE: it applies the program's own relocations.
# -static-pie goes after the objects, behind the -pie that CMake gives every
# position independent program, so that it is the one that holds.
# GCC for 32-bit ARM takes -static-pie without telling the linker to leave
# the loader out, so the linker is told as well.
target_link_options(numcheck_musl INTERFACE
  -nostdlib ${musl_lib}/rcrt1.o ${musl_lib}/crti.o ${crtbegin}
  LINKER:--no-dynamic-linker LINKER:-z,text)
# The C library and the compiler's helpers in one group: on 32-bit ARM, the
# helper for a division by zero raises a signal through the C library.
target_link_libraries(numcheck_musl INTERFACE
  -static-pie -Wl,--start-group ${musl_lib}/libc.a ${libgcc} -Wl,--end-group
  ${crtend} ${musl_lib}/crtn.o)
