# The Debian package: `cpack -G DEB` in the build directory.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duoview)
set(CPACK_PACKAGE_VENDOR "the duoview developers")
set(CPACK_PACKAGE_CONTACT "the duoview developers <duoview@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo wire-frame viewer for red/blue glasses")
# Lines under 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
    "duoview shows a wire-frame figure as a red/blue anaglyph: the left eye's
picture in red, the right eye's in blue. Seen through red/blue glasses the
figure stands in space; single keys turn, zoom and move it. loopgen writes
closed harmonic curves as figure files, figconv turns 3D models, curves and
point tables into them, duokeys writes key scripts for recorded turns, and
duocal tunes the colours to the user's own glasses and screen.
Includes colour presets for other glasses, example figures, a file type, a
launcher and a thumbnailer for figure files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged with DESTDIR, so that the install prefix the man pages name is the
# package's own.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/duoview/duoview)
# Depends from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack calls ldconfig from postinst and postrm whenever a shared object
# lies under /usr/lib, but the window module's private directory is no
# library path. Naming maintainer scripts of our own stops that; there are
# none (CPack leaves out a named file that does not exist), so the package
# has no maintainer scripts at all.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/no-maintainer-scripts/postinst"
                                       "${PROJECT_BINARY_DIR}/no-maintainer-scripts/postrm")
include(CPack)
