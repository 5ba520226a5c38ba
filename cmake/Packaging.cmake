# `cpack -G DEB` in the build folder makes a Debian package of what
# `cmake --install` puts in place.
set(CPACK_PACKAGE_NAME zarp-chat)
set(CPACK_PACKAGE_VENDOR "Zarp")
# PLACEHOLDER: the maintainer's real address is for the project's owner to
# choose. lintian (Debian 12's 2.116, Debian 13's 2.122) does not flag an
# address at example.invalid in a binary package, so nothing will remind
# whoever publishes the package: choose it before then.
set(CPACK_PACKAGE_CONTACT
    "Zarp chatting developers (maintainer address to be chosen) <maintainer-address-to-be-chosen@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop chat client over one plain-text TCP connection")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY zarp-chat)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries found by dpkg-shlibdeps, plus what is loaded at run time rather
# than linked: the X11 and Wayland platform plugins, the SVG icon engine for
# the icon, the fixed-pitch Hangul font of the transcript, the font that draws
# the pictures of control characters (Nanum has none), and Qt's Korean
# translation.
# Code page 949 comes with the C library (glibc's iconv modules).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Hangul font is fonts-nanum on both Debian 12 and 13: it ships
# NanumGothicCoding on both, where Debian 12's fonts-nanum-coding is only a
# transitional package for it and Debian 13 has no such package.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libqt6svg6, fonts-nanum, fonts-symbola, qt6-translations-l10n")
# Lines of at most 80 characters, as Debian's description format wants.
set(CPACK_PACKAGE_DESCRIPTION "One fixed window: type the chat server's host and port, connect,\n\
and chat. Each line goes to the server exactly as typed; whatever the server\n\
sends is shown in the transcript, as plain text. Korean captions, a\n\
fixed-pitch Hangul font, and screen readers reach every control.")

include(CPack)
