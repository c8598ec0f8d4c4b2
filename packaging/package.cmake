# The Debian package. `cpack -G DEB` in a built tree (./dev package does it in a Release tree) makes
# tessarine_<version>-<release>_<arch>.deb from the install rules, plus the files Debian asks of every
# package: the copyright file, the changelog and the manual page, compressed as Debian wants them.

set(TESSARINE_PACKAGE_MAINTAINER "The Tessarine developers <tessarine@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/tessarine/tessarine")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tessarine)
set(package_files ${CMAKE_BINARY_DIR}/package-files)

# copyright: LICENSE in Debian's machine-readable form (Debian names the MIT licence "Expat").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*)" found "${license}")
if(NOT found)
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(copyright_holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
# The EFF word list shipped for passphrases comes under its own licence, kept beside it in Debian's form.
file(READ ${PROJECT_SOURCE_DIR}/data/eff_large_wordlist.license word_list_license)
string(STRIP "${word_list_license}" word_list_license)
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${package_files}/copyright @ONLY)

# gzip -9n: the strongest compression and no name or time stamp, so that the bytes depend on the
# text alone. Redone at every configure; configure_file makes a changed source trigger one.
function(tessarine_gzip source name)
    configure_file(${source} ${package_files}/${name} COPYONLY)
    execute_process(COMMAND gzip -9nkf ${package_files}/${name} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n of ${source} failed")
    endif()
endfunction()
tessarine_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog changelog.Debian)
tessarine_gzip(${PROJECT_SOURCE_DIR}/data/tessarine.1 tessarine.1)
tessarine_gzip(${PROJECT_SOURCE_DIR}/data/tessarine-cli.1 tessarine-cli.1)
tessarine_gzip(${PROJECT_SOURCE_DIR}/data/tessarine-browser-host.1 tessarine-browser-host.1)

install(FILES ${package_files}/copyright ${package_files}/changelog.Debian.gz DESTINATION ${doc_dir})
install(FILES ${package_files}/tessarine.1.gz ${package_files}/tessarine-cli.1.gz ${package_files}/tessarine-browser-host.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarine)
set(CPACK_PACKAGE_VENDOR "The Tessarine developers")
set(CPACK_PACKAGE_CONTACT "${TESSARINE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop password manager that keeps its vault on this computer")
set(CPACK_PACKAGE_DESCRIPTION [[
Tessarine keeps one or more profiles, each a user name with a master
password, and under each profile any number of credentials: a service or
website, a username and a password. They can be saved, listed, modified,
deleted and copied to the clipboard, and a random 12-character password can
be suggested.

Usernames and passwords are stored as Fernet tokens (AES-128-CBC with
HMAC-SHA256) in an SQLite database; master passwords as bcrypt hashes.
Nothing leaves the computer: Tessarine never uses the network.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the shared libraries the binaries link
# Qt's Wayland platform plugin, for the Wayland sessions most desktops start; without it the window
# opens through XWayland, so it is recommended rather than required.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
