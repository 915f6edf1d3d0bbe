# The Windows build, cross-compiled with tools/windows/mingw-w64.cmake: static executables and
# tests run under Wine.

enable_language(RC)

# windows.h without the rarely used parts, and without its min and max macros.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)

# Everything linked in: no libgcc, libstdc++ or winpthread DLL beside the executables.
add_link_options(-static)

# Tests and test discovery run the Windows executables through Wine, in this build's own Wine
# prefix, with the toolkit's script libraries of the dependency prefix.
set(QS_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine's loader for 64-bit programs")
set(QS_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the tests run in")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
# Under Wine the build machine's files are on drive Z:; the tests are given their paths so.
set(QS_TARGET_PATH_PREFIX Z:)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
endif()
