# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain. The
# posix flavour of the compiler is the one with std::thread.
#
# TESSALOOM_MINGW_PREFIXES: folders holding libraries cross-built for the
# target (scripts/build-windows passes its cached libpng and ODE); they are
# searched like the toolchain's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# try_compile projects read the toolchain again and need the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TESSALOOM_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${TESSALOOM_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs what is built here, so ctest can run the test programs.
find_program(TESSALOOM_WINE NAMES wine wine64)
if(TESSALOOM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TESSALOOM_WINE})
endif()
