# FindNcursesw: the wide-character ncurses library (Debian: libncurses-dev), as the imported
# target Ncursesw::ncursesw, for the console layer (platform_console) of the screens.
find_library(Ncursesw_LIBRARY NAMES ncursesw)
find_path(Ncursesw_INCLUDE_DIR NAMES ncursesw/curses.h)
mark_as_advanced(Ncursesw_LIBRARY Ncursesw_INCLUDE_DIR)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Ncursesw REQUIRED_VARS Ncursesw_LIBRARY Ncursesw_INCLUDE_DIR)

if(Ncursesw_FOUND AND NOT TARGET Ncursesw::ncursesw)
  add_library(Ncursesw::ncursesw UNKNOWN IMPORTED)
  set_target_properties(Ncursesw::ncursesw PROPERTIES
    IMPORTED_LOCATION "${Ncursesw_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Ncursesw_INCLUDE_DIR}")
endif()
