# The four libraries the desktop playback core is built on, found once for the whole build.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(LIBAVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(LIBSWSCALE REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(LIBPOSTPROC REQUIRED IMPORTED_TARGET libpostproc)

# xvidcore ships no pkg-config file.
find_library(XVIDCORE_LIBRARY NAMES xvidcore REQUIRED)
find_path(XVIDCORE_INCLUDE_DIR NAMES xvid.h REQUIRED)
add_library(kx_xvidcore INTERFACE)
target_link_libraries(kx_xvidcore INTERFACE ${XVIDCORE_LIBRARY})
target_include_directories(kx_xvidcore INTERFACE ${XVIDCORE_INCLUDE_DIR})
add_library(Kx::xvidcore ALIAS kx_xvidcore)
