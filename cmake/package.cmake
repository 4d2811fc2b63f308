# The Debian package: `cmake --build --preset release --target package` writes
# build/release/varnelo_<version>_<arch>.deb with everything install() names.

# The metainfo names the same home page and has a release entry for this version.
file(READ ${PROJECT_SOURCE_DIR}/packaging/com.varnelo.Varnelo.metainfo.xml metainfo)
foreach(needed "<url type=\"homepage\">${VARNELO_HOMEPAGE}</url>"
               "<release version=\"${PROJECT_VERSION}\"")
  string(FIND "${metainfo}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "packaging/com.varnelo.Varnelo.metainfo.xml lacks ${needed}")
  endif()
endforeach()

# Debian keeps a package's copyright and changelog in /usr/share/doc/<package>.
# packaging/copyright also carries the notices and licence texts of the
# header-only libraries compiled into the programs; the test
# CopyrightCoversCompiledInHeaders fails when one is missing.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/varnelo)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
          > ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnelo)
set(CPACK_PACKAGE_VENDOR "The Varnelo developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Varnelo maintainers <maintainers@varnelo.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect shops' public contact data from map place search")
set(CPACK_PACKAGE_DESCRIPTION
    "Varnelo collects the public contact data of shops and businesses (name,
telephone, address, area and coordinates) from the place search of web map
services, Baidu Maps and Amap, for the cities and keywords you pick, and
exports it as telephone and name pairs, a telephone list, vCard contacts or a
spreadsheet (.xls or .xlsx).

The package holds the Qt desktop program, varnelo, with its menu entry, and
the command-line collector, varnelo-collect, which can keep a collection in an
SQLite file and continue it later.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VARNELO_HOMEPAGE})
# Libraries from the binaries (dpkg-shlibdeps); on top of them what the window
# needs at run time but does not link: Chinese fonts and Qt's display plugins.
# Qt's Chinese texts for its own buttons and dialogs are welcome, not needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
if(VARNELO_BUILD_APP)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()
# Directories are root's and 0755, files 0644 or 0755 for programs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
