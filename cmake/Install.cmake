# Where cmake --install puts things (GNUInstallDirs: bin/, lib/, include/, share/man/), and the
# function that installs one layer of the engine.
include(GNUInstallDirs)

list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

# The engine's headers go below include/catalog/, keeping the paths by which they include each
# other (engine/table/dbf_table.h, platform/files.h): include/catalog is the include directory.
set(CATALOG_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/catalog)
set(CATALOG_CONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/catalog_engine)

# catalog_install_library(TARGET [EXCLUDE HEADER...]): installs the layer TARGET, a static
# library, as lib/libcatalog_TARGET.a in the engine's export set (catalog::TARGET, which asks for
# C++20 as its headers do), and the headers beside its sources, all but the tests' helpers and the
# headers named after EXCLUDE (those of another library of the same folder), into the same folder
# below include/catalog/.
function(catalog_install_library target)
  cmake_parse_arguments(L "" "" "EXCLUDE" ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME catalog_${target})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} INTERFACE
    $<INSTALL_INTERFACE:${CATALOG_INCLUDE_INSTALL_DIR}>)
  install(TARGETS ${target} EXPORT catalog_engine_targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "_test[^/]*\\.h$")
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM headers ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  install(FILES ${headers} DESTINATION ${CATALOG_INCLUDE_INSTALL_DIR}/${folder}
          COMPONENT development)
endfunction()
