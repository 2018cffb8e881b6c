# Runs the programs of a Linux build for another CPU here: the toolchain's
# emulator and its arguments, in a script of one name, build/NAME/run-target,
# since CMake 3.25's discovery of test cases takes the emulator for a single
# program. It also runs a program by hand: build/NAME/run-target
# build/NAME/numcheck.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "' '" words)
file(WRITE ${PROJECT_BINARY_DIR}/run-target "#!/bin/sh\nexec '${words}' \"$@\"\n")
file(CHMOD ${PROJECT_BINARY_DIR}/run-target
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/run-target)
