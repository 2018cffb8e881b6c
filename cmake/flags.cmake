# The flags of numcheck's own code, chosen per compiler: GCC and Clang spell
# them one way, Visual C++ another. They are interface libraries, linked to
# numcheck's targets alone, so that GoogleTest, built from source for some
# builds, keeps its own warnings (GCC 12 sees a false -Wrestrict in it).
include(CheckCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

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

# Hardening, as distributions build their packages: a stack protector, checked
# buffer functions where optimisation lets the compiler see sizes, a position
# independent program, and relocations made read-only before main. Each flag
# is tried first, so that a toolchain without it still builds. Windows builds
# go without: mingw-w64's checked functions and stack protector need a
# library of their own beside the program.
if(NOT WIN32 AND NOT MSVC)
  check_compiler_flag(CXX -fstack-protector-strong
                      NUMCHECK_HAVE_STACK_PROTECTOR)
  if(NUMCHECK_HAVE_STACK_PROTECTOR)
    target_compile_options(numcheck_program INTERFACE -fstack-protector-strong)
  endif()
  check_compiler_flag(CXX "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -O2"
                      NUMCHECK_HAVE_FORTIFY)
  # Only where optimising (the build types that do): without it the C
  # library can check nothing. Not beside the sanitizers, whose own checks of
  # the same calls it would hide.
  if(NUMCHECK_HAVE_FORTIFY AND NOT NUMCHECK_SANITIZE)
    target_compile_options(numcheck_program INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  check_pie_supported(LANGUAGES CXX)
  check_linker_flag(CXX LINKER:-z,relro NUMCHECK_HAVE_RELRO)
  check_linker_flag(CXX LINKER:-z,now NUMCHECK_HAVE_BIND_NOW)
  if(NUMCHECK_HAVE_RELRO AND NUMCHECK_HAVE_BIND_NOW)
    target_link_options(numcheck_program INTERFACE LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
