# What cmake --install puts beside the programs, and the Debian package (cpack -G DEB).
#
# Components: "programs" (bin/catalog, bin/purge, bin/dbftool, their man pages, the
# documentation) and "development" (the engine's static libraries, headers and package
# configuration). cmake --install installs both; the Debian packages are catalog and catalog-dev.

# The engine as one target for other CMake projects: find_package(catalog_engine) gives
# catalog::engine, which links every layer, bottom to top, with what they link in turn.
add_library(catalog_engine INTERFACE)
add_library(catalog::engine ALIAS catalog_engine)
target_link_libraries(catalog_engine INTERFACE engine_commands engine_table engine_memo
                                               engine_base engine_convert platform)
if(CATALOG_SANITIZE)
  # Libraries built with the sanitizers need their run-time in the program that links them.
  target_link_options(catalog_engine INTERFACE -fsanitize=address,undefined)
endif()
set_target_properties(catalog_engine PROPERTIES EXPORT_NAME engine)
install(TARGETS catalog_engine EXPORT catalog_engine_targets)

install(EXPORT catalog_engine_targets NAMESPACE catalog:: FILE catalog_engineTargets.cmake
        DESTINATION ${CATALOG_CONFIG_INSTALL_DIR} COMPONENT development)
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/catalog_engineConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/catalog_engineConfig.cmake
                              INSTALL_DESTINATION ${CATALOG_CONFIG_INSTALL_DIR})
# 0.x: a new minor version may change the engine's interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/catalog_engineConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/catalog_engineConfig.cmake
              ${PROJECT_BINARY_DIR}/catalog_engineConfigVersion.cmake
        DESTINATION ${CATALOG_CONFIG_INSTALL_DIR} COMPONENT development)

# The man pages, compressed as Debian keeps them (man reads them so everywhere).
set(CATALOG_MAN_PAGES catalog purge dbftool)
set(compressed_pages)
foreach(page ${CATALOG_MAN_PAGES})
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9 -n -c ${source} > ${compressed}
                     DEPENDS ${source}
                     COMMENT "Compressing man/${page}.1")
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT programs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/doc DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT programs)
# The licence (LICENSE, MIT) in Debian's machine-readable copyright format, where each package
# keeps it: share/doc/PACKAGE/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT programs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/catalog-dev COMPONENT development)

# cpack -G DEB in the build directory: catalog_VERSION_ARCH.deb (the programs) and
# catalog-dev_VERSION_ARCH.deb (the engine), installed below /usr.
set(CATALOG_PACKAGE_MAINTAINER
    "catalog maintainers <maintainers@users.noreply.c-seed-754ae8cf.example>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME catalog)
set(CPACK_PACKAGE_VENDOR "catalog maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CATALOG_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CATALOG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link (ncursesw, libstdc++, libc) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME catalog)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# Each description: the summary line, then the long description (CPack indents it).
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "catalogue a directory tree into a dBASE table and browse it
catalog walks a directory tree, writes one record per file (name, attributes,
directory) into the dBASE table tempo.dbf and lets the user browse and edit it
in an 80 x 25 text screen. purge empties a directory tree after a warning.
dbftool reads and writes dBASE tables (.DBF with .DBT memo files): info, dump
and append as JSON or CSV, create, browse, check and repair, pack.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME catalog-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The engine's libraries use the C and C++ run-time only (the console layer, on ncursesw, serves
# the screens and is not installed), so catalog-dev depends on no ncurses package.
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "dBASE table engine of catalog: static libraries, headers, CMake package
The table engine of catalog: dBASE tables with memo files in both block
formats, record locks shared by several programs, the work areas and record
commands, on a small operating-system layer (no terminal, no ncurses).
find_package(catalog_engine) in CMake
gives the target catalog::engine.")

include(CPack)
