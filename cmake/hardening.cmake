# The hardening of the program's own code (numcheck_program), after the
# OpenSSF compiler options hardening guide, in every build: each flag where
# the compiler and the linker take it, tried first.
#
# A packager's choice stands: no compile option is added whose setting the
# packager's flags already make, one way or the other (numcheck_take in
# flags.cmake). The linker's options only ever add. The macros go in a
# header that each compile reads before the code, after the definitions of
# its command line and the compiler's own, and that defines each only where
# neither has.
#
# Not everywhere:
# - Windows has no stack protector and no _FORTIFY_SOURCE: with mingw-w64,
#   both need libssp-0.dll beside the program, which ships alone. Nor the
#   linker's -z options, which are ELF's.
# - The builds that look for faults (NUMCHECK_SANITIZE, NUMCHECK_FUZZ) have
#   no _FORTIFY_SOURCE, whose checks of the same calls would come before the
#   sanitizers' own, and fill uninitialised variables with a pattern, not
#   with zeros, which would hide a read of one.
include(CheckCXXSourceCompiles)

if(MSVC)
  return()
endif()

# A position independent program (CMAKE_POSITION_INDEPENDENT_CODE), linked
# with -pie where the toolchain takes it.
check_pie_supported(LANGUAGES CXX)

# The guide's options of code, from hardening_flags.txt, each with the
# stand-ins that leave it out.
numcheck_guide_flags(code options stand_ins)
foreach(option stand_in IN ZIP_LISTS options stand_ins)
  if(WIN32 AND option STREQUAL "-fstack-protector-strong")
    continue()
  endif()
  if(NUMCHECK_SANITIZE OR NUMCHECK_FUZZ)
    string(REPLACE "-ftrivial-auto-var-init=zero"
                   "-ftrivial-auto-var-init=pattern" option "${option}")
  endif()
  numcheck_take(numcheck_program ${option} "${stand_in}")
endforeach()

numcheck_guide_flags(link options unused)
foreach(option IN LISTS options)
  string(REGEX REPLACE "^-Wl," "LINKER:" option "${option}")
  string(MAKE_C_IDENTIFIER "NUMCHECK_TAKES${option}" takes)
  check_linker_flag(CXX ${option} ${takes})
  if(${takes})
    target_link_options(numcheck_program INTERFACE ${option})
  endif()
endforeach()

# The macros. _FORTIFY_SOURCE only where optimising, as the C library can
# check nothing without the optimiser's sizes: 3 where the compiler has what
# it needs (GCC 12, clang 9), glibc 2.34 or newer then checks that much,
# and an older one takes 3 for 2. The C++ library's assertions in the
# spelling of the library at hand: libc++ has had three.
set(header "/* Made by CMake from cmake/hardening.cmake: the hardening macros
   of numcheck's own code, each where its compile has not defined it. */\n")
if(NOT WIN32 AND NOT NUMCHECK_SANITIZE AND NOT NUMCHECK_FUZZ)
  string(APPEND header "#if defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)
#if defined(__has_builtin) && __has_builtin(__builtin_dynamic_object_size)
#define _FORTIFY_SOURCE 3
#else
#define _FORTIFY_SOURCE 2
#endif
#endif\n")
endif()
# numcheck_libcxx_is(<variable> <condition on _LIBCPP_VERSION>)
function(numcheck_libcxx_is variable condition)
  check_cxx_source_compiles("#include <version>
#if !defined(_LIBCPP_VERSION) || !(${condition})
#error
#endif
int main() { return 0; }" ${variable})
endfunction()
numcheck_libcxx_is(NUMCHECK_LIBCXX "_LIBCPP_VERSION > 0")
if(NUMCHECK_LIBCXX)
  numcheck_libcxx_is(NUMCHECK_LIBCXX_BEFORE_15 "_LIBCPP_VERSION < 15000")
  numcheck_libcxx_is(NUMCHECK_LIBCXX_BEFORE_18 "_LIBCPP_VERSION < 180000")
  if(NUMCHECK_LIBCXX_BEFORE_15)
    set(assertions "_LIBCPP_DEBUG 0")
  elseif(NUMCHECK_LIBCXX_BEFORE_18)
    set(assertions "_LIBCPP_ENABLE_ASSERTIONS 1")
  else()
    set(assertions "_LIBCPP_HARDENING_MODE _LIBCPP_HARDENING_MODE_FAST")
  endif()
  string(APPEND header "#if !defined(_LIBCPP_HARDENING_MODE) && \\
    !defined(_LIBCPP_ENABLE_ASSERTIONS) && !defined(_LIBCPP_DEBUG)
#define ${assertions}
#endif\n")
  # A failed check aborts there and then, not through a handler of
  # libc++.so, which the program does not load: it needs the C library
  # alone. Before 15, libc++ calls its handler in _LIBCPP_ASSERT, later
  # through _LIBCPP_VERBOSE_ABORT.
  if(NUMCHECK_LIBCXX_BEFORE_15)
    set(abort "_LIBCPP_ASSERT(x, m) ((x) ? (void)0 : __builtin_abort())")
  else()
    set(abort "_LIBCPP_VERBOSE_ABORT(...) __builtin_abort()")
  endif()
  string(REGEX REPLACE "[(].*" "" abort_name "${abort}")
  string(APPEND header "#if !defined(${abort_name})
#define ${abort}
#endif\n")
else()
  string(APPEND header "#if !defined(_GLIBCXX_ASSERTIONS)
#define _GLIBCXX_ASSERTIONS 1
#endif\n")
endif()
set(NUMCHECK_HARDENING_HEADER ${PROJECT_BINARY_DIR}/numcheck_hardening.h)
file(CONFIGURE OUTPUT ${NUMCHECK_HARDENING_HEADER} CONTENT "${header}")
target_compile_options(numcheck_program INTERFACE
                       "SHELL:-include \"${NUMCHECK_HARDENING_HEADER}\"")
