# Read by cpack for each package it makes: what differs from one kind to the
# next. A Debian package carries the license in its copyright file, and a
# second copy would be an extra license file to lintian: it is made of the
# one component that leaves the license out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified)
endif()
