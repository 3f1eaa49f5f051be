# What `cmake --install` lays out (see layout.cmake), in two components: runtime (the plug-in, the host
# library, the programs, the YANG modules, docs and man pages) and dev (headers, CMake and pkg-config
# files, the example consumer).
include(CMakePackageConfigHelpers)

install(TARGETS ymap_ietf_nacm
  LIBRARY DESTINATION ${YMAP_PLUGIN_INSTALL_DIR} COMPONENT runtime)
install(TARGETS ymap_host ymap_ietf_nacm_headers EXPORT ymap_ietf_nacm-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
ymap_install_program(ymap-nacm)
ymap_install_program(ymap-nacm-gen)

# The public headers only: the framework's records and the plug-in's declarations, and the host's.
set(plugin_include ${PROJECT_SOURCE_DIR}/manageability/yang/framework/mapping/ietf-nacm/include)
install(FILES ${plugin_include}/yfw_map.h ${plugin_include}/ymap_ietf_nacm.h ${plugin_include}/ymap_records.h
  DESTINATION ${YMAP_INCLUDE_INSTALL_DIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/ymap_host
  DESTINATION ${YMAP_INCLUDE_INSTALL_DIR} COMPONENT dev FILES_MATCHING PATTERN "*.hpp")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/yang/
  DESTINATION ${YMAP_YANG_INSTALL_DIR} COMPONENT runtime FILES_MATCHING PATTERN "*.yang")

# Docs and examples, with the copyright notice.
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime
  FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT runtime
  PATTERN consumer EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/consumer DESTINATION ${YMAP_DEV_DOCDIR}/examples COMPONENT dev)
install(FILES ${packaging}/copyright DESTINATION ${YMAP_DEV_DOCDIR} COMPONENT dev)

# What only the Debian packages carry (components left out of a plain install): the Debian changelog
# and the lintian overrides of each package.
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" sh ${packaging}/changelog ${changelog}
  DEPENDS ${packaging}/changelog VERBATIM)
add_custom_target(packaging-changelog ALL DEPENDS ${changelog})
foreach(pair "deb-runtime;${CMAKE_INSTALL_DOCDIR};${YMAP_PACKAGE_NAME}"
             "deb-dev;${YMAP_DEV_DOCDIR};${YMAP_PACKAGE_NAME}-dev")
  list(GET pair 0 component)
  list(GET pair 1 docdir)
  list(GET pair 2 package)
  install(FILES ${changelog} DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${packaging}/${package}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# find_package(ymap_ietf_nacm CONFIG): ymap_ietf_nacm::headers, ymap_ietf_nacm::host, and the
# installed plug-in and module folders.
install(EXPORT ymap_ietf_nacm-targets NAMESPACE ymap_ietf_nacm::
  DESTINATION ${YMAP_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ymap_ietf_nacmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/ymap_ietf_nacmConfig.cmake
  INSTALL_DESTINATION ${YMAP_CMAKE_INSTALL_DIR}
  PATH_VARS YMAP_PLUGIN_INSTALL_DIR YMAP_YANG_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/ymap_ietf_nacmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/ymap_ietf_nacmConfig.cmake
  ${PROJECT_BINARY_DIR}/packaging/ymap_ietf_nacmConfigVersion.cmake
  DESTINATION ${YMAP_CMAKE_INSTALL_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own folder, so the moved tree still builds.
configure_file(${PROJECT_SOURCE_DIR}/cmake/ymap-ietf-nacm.pc.in ${PROJECT_BINARY_DIR}/packaging/ymap-ietf-nacm.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/ymap-ietf-nacm.pc DESTINATION ${YMAP_PKGCONFIG_INSTALL_DIR}
  COMPONENT dev)

# The NETCONF server, when it is built: looked for once every folder has been read.
function(ymap_install_server)
  if(TARGET ymap-nacmd)
    ymap_install_program(ymap-nacmd)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL ymap_install_server)
