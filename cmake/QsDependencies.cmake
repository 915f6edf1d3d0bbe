# The outside libraries as targets of one name on every system: Debian's packages through
# pkg-config on Linux, the static archives of tools/windows/deps.sh's prefix on Windows.
#   qs::tcltk      Tcl and Tk 8.6
#   qs::deflate    libdeflate
#   qs::x11, qs::fontconfig, qs::xtest   (Linux only)
# PNG::PNG, JPEG::JPEG, ZLIB::ZLIB and Freetype::Freetype come from CMake's own modules.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)

if(WIN32)
  if(NOT QS_WIN_PREFIX OR NOT EXISTS ${QS_WIN_PREFIX}/lib/libtcl86.a)
    message(FATAL_ERROR "The Windows build needs -DQS_WIN_PREFIX=<the prefix tools/windows/deps.sh prints>")
  endif()
  # A static FreeType needs the zlib it was built with.
  set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

  add_library(qs::deflate STATIC IMPORTED)
  set_target_properties(qs::deflate PROPERTIES
    IMPORTED_LOCATION ${QS_WIN_PREFIX}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${QS_WIN_PREFIX}/include)

  # Tcl and Tk linked in (STATIC_BUILD: no DLL import declarations); Tk's library calls Tcl
  # through the stub table, so both stub libraries come after it.
  add_library(qs::tcltk INTERFACE IMPORTED)
  set_target_properties(qs::tcltk PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${QS_WIN_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS STATIC_BUILD
    INTERFACE_LINK_LIBRARIES "${QS_WIN_PREFIX}/lib/libtk86.a;${QS_WIN_PREFIX}/lib/libtkstub86.a;${QS_WIN_PREFIX}/lib/libtcl86.a;${QS_WIN_PREFIX}/lib/libtclstub86.a;${QS_WIN_PREFIX}/lib/libz.a;netapi32;userenv;ws2_32;gdi32;comdlg32;imm32;comctl32;shell32;uuid;ole32;oleaut32;advapi32;user32")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QS_TCLTK REQUIRED IMPORTED_TARGET GLOBAL tcl8.6 tk8.6)
  pkg_check_modules(QS_DEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)
  pkg_check_modules(QS_X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
  pkg_check_modules(QS_FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
  pkg_check_modules(QS_XTEST REQUIRED IMPORTED_TARGET GLOBAL xtst)
  add_library(qs::tcltk ALIAS PkgConfig::QS_TCLTK)
  add_library(qs::deflate ALIAS PkgConfig::QS_DEFLATE)
  add_library(qs::x11 ALIAS PkgConfig::QS_X11)
  add_library(qs::fontconfig ALIAS PkgConfig::QS_FONTCONFIG)
  add_library(qs::xtest ALIAS PkgConfig::QS_XTEST)
endif()
