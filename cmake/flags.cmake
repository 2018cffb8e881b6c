# The flags of numcheck's own code, chosen per compiler: GCC and Clang spell
# them one way, Visual C++ another. They are interface libraries, linked to
# numcheck's targets alone, so that GoogleTest, built from source for some
# builds, keeps its own warnings (GCC 12 sees a false -Wrestrict in it).
include(CheckCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# The packager's flags for this build, which each compile starts with.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(numcheck_packager_flags
    " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ")

# numcheck_take(<library> <option> [<stand-in>]): adds the compile option to
# the interface library where the compiler takes it, tried with -Werror, as
# clang takes another CPU's option, or a warning that it does not have,
# with a warning alone, and beside -Wformat, without which GCC refuses
# -Werror=format-security. With a <stand-in> that is not empty, not where a
# packager's flag matches that regular expression, the option's own or one
# of its kind: ours, last on the command line, would win over theirs.
function(numcheck_take library option)
  if(NOT "${ARGV2}" STREQUAL ""
     AND numcheck_packager_flags MATCHES " ${ARGV2}")
    return()
  endif()
  string(MAKE_C_IDENTIFIER "NUMCHECK_TAKES${option}" takes)
  check_compiler_flag(CXX "-Werror -Wformat ${option}" ${takes})
  if(${takes})
    target_compile_options(${library} INTERFACE ${option})
  endif()
endfunction()

# numcheck_guide_flags(<kind> <flags> <stand-ins>): the flags of that kind in
# hardening_flags.txt, and beside them the stand-ins of each, "" for none.
function(numcheck_guide_flags kind flags_variable stand_ins_variable)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/hardening_flags.txt lines
       REGEX "^${kind} ")
  set(flags)
  set(stand_ins)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^${kind} ([^ ]+) ?([^ ]*)$" matched "${line}")
    if(NOT matched)
      message(FATAL_ERROR "hardening_flags.txt: cannot read '${line}'")
    endif()
    list(APPEND flags "${CMAKE_MATCH_1}")
    list(APPEND stand_ins "${CMAKE_MATCH_2}")
  endforeach()
  set(${flags_variable} "${flags}" PARENT_SCOPE)
  set(${stand_ins_variable} "${stand_ins}" PARENT_SCOPE)
endfunction()

# numcheck_warnings: every warning that the code is kept clean of.
add_library(numcheck_warnings INTERFACE)
if(MSVC)
  target_compile_options(numcheck_warnings INTERFACE /W4 /permissive-)
  # strerror is used on purpose: it is in the C standard, and numcheck has
  # one thread.
  target_compile_definitions(numcheck_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
else()
  target_compile_options(numcheck_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wold-style-cast)
  # And those of the OpenSSF hardening guide, where the compiler has them:
  # GCC alone warns of trampolines, and GCC 12 of bidirectional text.
  numcheck_guide_flags(warning warnings unused)
  foreach(warning IN LISTS warnings)
    numcheck_take(numcheck_warnings ${warning})
  endforeach()
endif()

# numcheck_program: how the program itself is built. It throws and catches
# nothing: without exception tables and RTTI it needs nothing from the C++
# runtime, so that only the C library is loaded (half of the resident memory)
# and a Windows build ships alone.
add_library(numcheck_program INTERFACE)
if(MSVC)
  target_compile_options(numcheck_program INTERFACE /EHs-c- /GR-)
  target_compile_definitions(numcheck_program INTERFACE _HAS_EXCEPTIONS=0)
else()
  target_compile_options(numcheck_program INTERFACE -fno-exceptions)
  # UndefinedBehaviorSanitizer checks virtual calls against the type
  # information, which the tests then need of the platform's class.
  if(NOT NUMCHECK_SANITIZE)
    target_compile_options(numcheck_program INTERFACE -fno-rtti)
  endif()
endif()
if(NOT MSVC)
  # The compiler's own helpers, such as 64-bit division on 32-bit CPUs, are
  # linked in, so that the program needs no libgcc_s beside the C library.
  check_linker_flag(CXX -static-libgcc NUMCHECK_HAVE_STATIC_LIBGCC)
  if(NUMCHECK_HAVE_STATIC_LIBGCC)
    target_link_options(numcheck_program INTERFACE -static-libgcc)
  endif()
  # Code that the program never calls, such as the dialogue's entry for a
  # scripted system, which only the tests use, is left out of it.
  target_compile_options(numcheck_program INTERFACE -ffunction-sections)
  check_linker_flag(CXX LINKER:--gc-sections NUMCHECK_HAVE_GC_SECTIONS)
  if(NUMCHECK_HAVE_GC_SECTIONS)
    target_link_options(numcheck_program INTERFACE LINKER:--gc-sections)
  endif()
endif()
if(NOT WIN32)
  # Handing back read-ahead seeks on files of any size, 32-bit systems too.
  target_compile_definitions(numcheck_program INTERFACE _FILE_OFFSET_BITS=64)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
