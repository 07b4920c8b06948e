# cpack -G DEB in the build folder: a Debian package of the install tree under
# /usr. shlibdeps finds the shared libraries; the rest are what it cannot see:
# programs the app runs (xdg-open, xdg-user-dir), the audio server it talks to,
# and Qt's platform plugins, which are loaded at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME earmark)
set(CPACK_PACKAGE_VENDOR "The Earmark developers")
set(CPACK_PACKAGE_CONTACT "The Earmark developers <support@earmark.example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "audio recorder for applications and audio inputs")
set(CPACK_PACKAGE_DESCRIPTION
"Earmark records the sound of chosen applications, each into its own file,
records a microphone or line input by hand, on a schedule or with global hot
keys, and cuts recordings: it plays an audio file, marks clips and writes the
clips, joined, into a new file. It works with PulseAudio and with PipeWire.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://earmark.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, xdg-user-dirs, pipewire-pulse | pulseaudio, qt6-qpa-plugins")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
