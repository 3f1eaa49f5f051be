# The installed tree, fixed before any target is made: run paths and the programs' lookup folders are
# relative to it, so an installed tree runs wherever it is put.
#
#   bin/                                   ymap-nacm, ymap-nacm-gen, ymap-nacmd
#   lib/<multiarch>/                       libymap_host.so.<major> (and the -dev symlink)
#   lib/<multiarch>/ymap/plugins/          libymap_ietf_nacm.so, the framework's plug-in folder
#   lib/<multiarch>/cmake/ymap_ietf_nacm/  the CMake package;  lib/<multiarch>/pkgconfig/ the .pc file
#   include/ymap/                          yfw_map.h, ymap_ietf_nacm.h, ymap_records.h, ymap_host/
#   share/yang/modules/ymap/               the YANG modules
#   share/doc/ymap-ietf-nacm/              README, docs, examples;  share/man/man1/ the man pages
#
# The library folder carries the multiarch triplet for every prefix, not only /usr, so that the layout
# (and the run paths baked into the programs) do not depend on the prefix given at install time.
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib/<multiarch>)")
endif()
set(YMAP_PACKAGE_NAME ymap-ietf-nacm)
if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR "share/doc/${YMAP_PACKAGE_NAME}" CACHE PATH "Documentation root")
endif()
include(GNUInstallDirs)

foreach(dir BINDIR LIBDIR INCLUDEDIR DATADIR DOCDIR MANDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} must be relative to the prefix (the installed tree is relocatable)")
  endif()
endforeach()

set(YMAP_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/ymap/plugins")
set(YMAP_YANG_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/yang/modules/ymap")
set(YMAP_INCLUDE_INSTALL_DIR "${CMAKE_INSTALL_INCLUDEDIR}/ymap")
set(YMAP_CMAKE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ymap_ietf_nacm")
set(YMAP_PKGCONFIG_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(YMAP_DEV_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${YMAP_PACKAGE_NAME}-dev")

# The same folders seen from the programs' folder.
file(RELATIVE_PATH YMAP_LIB_FROM_BIN "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
file(RELATIVE_PATH YMAP_PLUGIN_DIR_FROM_BIN "/${CMAKE_INSTALL_BINDIR}" "/${YMAP_PLUGIN_INSTALL_DIR}")
file(RELATIVE_PATH YMAP_YANG_DIR_FROM_BIN "/${CMAKE_INSTALL_BINDIR}" "/${YMAP_YANG_INSTALL_DIR}")
file(RELATIVE_PATH YMAP_PREFIX_FROM_PKGCONFIG "/${YMAP_PKGCONFIG_INSTALL_DIR}" "/")
string(REGEX REPLACE "/$" "" YMAP_PREFIX_FROM_PKGCONFIG "${YMAP_PREFIX_FROM_PKGCONFIG}")

# ymap_install_program(TARGET): installs a program to bin with a run path relative to itself (when it
# links the host library) and its man page docs/man/TARGET.1, compressed.  Each program once.
function(ymap_install_program target)
  get_property(done GLOBAL PROPERTY YMAP_INSTALLED_PROGRAMS)
  if(target IN_LIST done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY YMAP_INSTALLED_PROGRAMS ${target})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if("ymap_host" IN_LIST libraries)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${YMAP_LIB_FROM_BIN}")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${target}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${target} has no man page ${page}")
  endif()
  # The page names the project's version (@PROJECT_VERSION@ in its title line).
  set(versioned ${PROJECT_BINARY_DIR}/man/${target}.1)
  configure_file(${page} ${versioned} @ONLY)
  set(packed ${versioned}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${versioned} ${packed}
    DEPENDS ${versioned} VERBATIM)
  add_custom_target(man-${target} ALL DEPENDS ${packed})
  install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endfunction()
