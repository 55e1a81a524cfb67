# The Debian package, built by CPack's DEB generator from the install rules (scripts/package runs
# it on a Release build): velorinth_{version}_amd64.deb, its Depends worked out from the libraries
# the programs really link (dpkg-shlibdeps), its version the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorinth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Dorvask)
set(CPACK_PACKAGE_CONTACT "${VELORINTH_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "story bullet hell where every warden rewrites how you move")
set(CPACK_PACKAGE_DESCRIPTION
    "Velorinth is a story-driven bullet-dodging game. You steer a small hexagonal\n\
soul through fights against seven wardens; each warden rewrites how the soul\n\
moves, and each fight lasts exactly one song whose own notes fire the bullets.\n\
All music is synthesized at run time by the game's own music engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELORINTH_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The GL dispatch libraries are opened at run time (by libepoxy and SDL), not linked, so shlibdeps
# cannot see them: the window draws through libGL, the headless modes through libEGL.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
# Control files readable by all and owned by root, as the policy wants and lintian checks.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Those find their driver at run time too. Any vendor's will do; without a GPU the game and its screenshot mode draw through Mesa's software renderer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, libegl-mesa0")

include(CPack)
