# Installing vek (cmake --install, DESTDIR) and its Debian package
# (./dev.sh package, or cpack -G DEB in the build directory).
include(GNUInstallDirs)

set(VEK_PACKAGE_VERSION 1.1e)
set(VEK_PACKAGE_RELEASE 1)
set(VEK_MAN_DIR ${CMAKE_SOURCE_DIR}/man)
set(VEK_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(VEK_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/vek)

# Directories made by the install get 0755 whatever the umask of the builder.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages and the Debian changelog are installed compressed, as Debian
# keeps them (gzip -n: no name or time stamp, so the package is reproducible).
function(vek_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}" VERBATIM)
endfunction()

set(VEK_GZIPPED)
foreach(page vek.1 vektest.1 vek-keys.1 vek-decode.1 VEK.CFG.5)
  vek_gzip(${VEK_MAN_DIR}/${page} ${CMAKE_BINARY_DIR}/man/${page}.gz)
  list(APPEND VEK_GZIPPED ${CMAKE_BINARY_DIR}/man/${page}.gz)
endforeach()
vek_gzip(${VEK_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
list(APPEND VEK_GZIPPED ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
add_custom_target(vek_install_files ALL DEPENDS ${VEK_GZIPPED})

install(FILES ${CMAKE_BINARY_DIR}/man/VEK.CFG.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md DESTINATION ${VEK_DOC_DIR})
install(FILES ${VEK_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${VEK_DOC_DIR})
# The station files a user copies into a directory of its own; the help and
# information texts are installed once they are in the checkout.
foreach(example VEK.CFG VEK.HLP VEK.INF)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${example})
    install(FILES ${example} DESTINATION ${VEK_DOC_DIR}/examples)
  endif()
endforeach()

# The programs and their pages, each only when the build has it. Run at the
# end of the top directory, so that a program defined anywhere in
# CMakeLists.txt is seen.
function(vek_install_programs)
  foreach(program vek vektest vek-keys vek-decode)
    if(TARGET ${program})
      install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL vek_install_programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_VERSION ${VEK_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "The vek developers")
set(CPACK_PACKAGE_CONTACT "The vek developers <vek@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packet radio terminal with a software HDLC modem")
set(CPACK_PACKAGE_DESCRIPTION "vek is a terminal for AX.25 packet radio at 1200 bit/s that needs no TNC:\n\
the HDLC work is done in software, on a small emulated IBM PC of its own,\n\
which times the edges of the receive line of a modem on its printer port.\n\
It offers one connection at a time, a frame monitor with NET/ROM decoding,\n\
a list of the stations heard, beacons, a split-screen terminal, upload and\n\
capture of text files, commands for the connected station (//help, //type)\n\
and function key macros.\n\
\n\
The modem behind the printer port is chosen with VEK_MODEM: a simulated\n\
channel shared by the stations on one machine, a sound card with an FM radio\n\
(Bell 202 AFSK, with PTT on a serial line or a CM108 GPIO), a KISS TNC on a\n\
serial port or TCP (Direwolf), AX.25 over UDP, or a real printer port.\n\
\n\
The package also holds vektest, which aligns and tests the modem, vek-decode,\n\
which decodes recordings and live audio and shows their levels, and\n\
vek-keys, which shows what a terminal sends for each key.")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VEK_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)

# The package as a user gets it, unpacked and run (tests/programs/package_test.sh).
add_test(NAME package COMMAND sh ${CMAKE_SOURCE_DIR}/tests/programs/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
add_test(NAME man_pages COMMAND sh ${CMAKE_SOURCE_DIR}/tests/programs/man_pages_test.sh ${CMAKE_SOURCE_DIR})
