# Every third-party library comes from the distribution (scripts/setup.sh).
# The minimum versions are those Debian 12 ships, except libcurl: 7.87 brings
# CURLOPT_QUICK_EXIT, which Stop during a hanging name look-up needs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL 7.87 REQUIRED)
find_package(ZLIB 1.2.13 REQUIRED)
find_package(ICU 72.1 REQUIRED COMPONENTS uc)
find_package(RapidJSON 1.1.0 REQUIRED)  # header-only; gives RAPIDJSON_INCLUDE_DIRS
# Debian's xlsxwriter.pc gives "Version: 4" for the package 1.1.4; the check
# still turns away anything older.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter>=1.1.4)
find_package(CLI11 2.1.2 REQUIRED)
find_package(SQLite3 3.40.1 REQUIRED)

if(VARNELO_BUILD_APP)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Test)
elseif(VARNELO_BUILD_RUN_BRIDGE)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core)
endif()
if(VARNELO_BUILD_TESTS)
  find_package(GTest 1.12.1 REQUIRED)
  find_package(OpenSSL 3.0 REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib>=0.11.4)
endif()
if(VARNELO_BUILD_BENCH)
  find_package(benchmark 1.7.1 REQUIRED)
endif()
