# Debian packages from CPack (`cpack -G DEB` in the build folder): ymap-ietf-nacm (the runtime
# component) and ymap-ietf-nacm-dev, installed under /usr, dependencies found by dpkg-shlibdeps.
set(YMAP_PACKAGE_MAINTAINER "ymap-ietf-nacm maintainers <ymap-ietf-nacm@example.org>"
  CACHE STRING "Maintainer field of the Debian packages")
set(YMAP_PACKAGE_RELEASE 1)

# The changelog's newest entry names the version the packages are built with.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog newest LIMIT_COUNT 1)
set(expected "${YMAP_PACKAGE_NAME} (${PROJECT_VERSION}-${YMAP_PACKAGE_RELEASE})")
string(FIND "${newest}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "packaging/changelog starts with '${newest}', not an entry for ${expected}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${YMAP_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "ymap-ietf-nacm developers")
set(CPACK_PACKAGE_CONTACT "${YMAP_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package per group: each takes its Debian-only component along.
set(CPACK_COMPONENTS_ALL runtime dev deb-runtime deb-dev)
set(CPACK_COMPONENT_RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_DEB-RUNTIME_GROUP runtime)
set(CPACK_COMPONENT_DEV_GROUP dev)
set(CPACK_COMPONENT_DEB-DEV_GROUP dev)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${YMAP_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YMAP_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The host library's shlibs entry (other packages' programs that link it depend on this exact
# version) and the ldconfig trigger that keeps the loader's cache current.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/shlibs
  "libymap_host ${PROJECT_VERSION_MAJOR} ${YMAP_PACKAGE_NAME} (= ${PROJECT_VERSION}-${YMAP_PACKAGE_RELEASE})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${YMAP_PACKAGE_NAME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "ietf-netconf-acm mapping plug-in for a YANG management framework
libymap_ietf_nacm.so translates NETCONF access-control data between the
standard ietf-netconf-acm model (RFC 8341) and a device's native models
Tarsel-ZEPH-QM-aaa-nacm-cfg and Tarsel-ZEPH-QM-aaa-nacm-oper, in both
directions, with merge, replace, delete and remove carried over.
.
The package holds the plug-in (in the framework's plug-in folder
ymap/plugins), the host framework library that implements the framework's
calls, the command-line translator ymap-nacm, the policy generator
ymap-nacm-gen, and the YANG modules.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${YMAP_PACKAGE_NAME}-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${YMAP_PACKAGE_NAME} (= ${PROJECT_VERSION}-${YMAP_PACKAGE_RELEASE})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "ietf-netconf-acm mapping plug-in - development files
Public headers of the ietf-netconf-acm mapping plug-in (the framework's
records and the plug-in's entry points) and of its host framework library,
with a CMake package (find_package(ymap_ietf_nacm CONFIG)), a pkg-config file
(ymap-ietf-nacm) and an example consumer.")

include(CPack)
