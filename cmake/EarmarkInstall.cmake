# Install layout: the app folder (the program, the encoder program and every
# file they read beside themselves) under lib/earmark, a relative link to the
# program in bin, and the desktop files under share. No path of the build or
# of the prefix is compiled in: the program finds its folder through
# /proc/self/exe, so an installed tree still works after it is moved.
set(EARMARK_ID org.example.Earmark)
set(EARMARK_INSTALL_APP_DIR lib/earmark)
set(resources ${CMAKE_SOURCE_DIR}/resources)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS earmark DuVovavAdiriziDaravu RUNTIME DESTINATION ${EARMARK_INSTALL_APP_DIR})
install(FILES ${resources}/product/zqprofile_r.data ${resources}/product/zqver.data
  DESTINATION ${EARMARK_INSTALL_APP_DIR})
install(DIRECTORY ${resources}/strings ${resources}/help DESTINATION ${EARMARK_INSTALL_APP_DIR})
install(DIRECTORY ${resources}/mediaprofiles DESTINATION ${EARMARK_INSTALL_APP_DIR}
  FILES_MATCHING PATTERN "*.xml")

# bin/earmark -> ../lib/earmark/earmark; install(FILES) copies a link as a link.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ../${EARMARK_INSTALL_APP_DIR}/earmark ${CMAKE_BINARY_DIR}/install/earmark SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/earmark DESTINATION bin)

install(FILES ${resources}/${EARMARK_ID}.desktop DESTINATION share/applications)
install(FILES ${resources}/${EARMARK_ID}.metainfo.xml DESTINATION share/metainfo)
install(DIRECTORY ${resources}/icons/hicolor DESTINATION share/icons)

# Debian's documentation files: the copyright as it is; the changelog and the
# manual page gzipped without a time stamp, so that the package is reproducible.
set(gzipped)
foreach(f changelog earmark.1)
  set(out ${CMAKE_BINARY_DIR}/install/${f}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${resources}/package/${f} ${out}
    DEPENDS ${resources}/package/${f} VERBATIM)
  list(APPEND gzipped ${out})
endforeach()
add_custom_target(earmark_package_docs ALL DEPENDS ${gzipped})
install(FILES ${resources}/package/copyright ${CMAKE_BINARY_DIR}/install/changelog.gz DESTINATION share/doc/earmark)
install(FILES ${CMAKE_BINARY_DIR}/install/earmark.1.gz DESTINATION share/man/man1)
