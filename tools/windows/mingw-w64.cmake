# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose C++
# runtime has std::thread). The libraries come from tools/windows/deps.sh: pass its prefix as
# -DQS_WIN_PREFIX=<path> (the script prints it) or in the environment variable of that name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QS_WIN_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QS_WIN_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QS_WIN_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${QS_WIN_HOST}-windres)

if(NOT QS_WIN_PREFIX AND DEFINED ENV{QS_WIN_PREFIX})
  set(QS_WIN_PREFIX $ENV{QS_WIN_PREFIX})
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QS_WIN_PREFIX)

# Our prefix before the compiler's own folder, which holds a zlib of its own (libz-mingw-w64).
set(CMAKE_FIND_ROOT_PATH ${QS_WIN_PREFIX} /usr/${QS_WIN_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: nothing may need a DLL beside the executable.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
