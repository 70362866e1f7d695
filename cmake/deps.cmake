# Every outside library comes from Debian's packages (scripts/install-deps).
# Each one is found here once and used by the subsystems as dep::<name>.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json REQUIRED)

function(velmora_pkg name)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${ARGN})
  add_library(dep::${name} ALIAS PkgConfig::${name})
endfunction()

velmora_pkg(sqlite3 sqlite3)
velmora_pkg(icu icu-uc icu-i18n)
velmora_pkg(fmt fmt)
# libcurl's TLS is GnuTLS (libcurl4-gnutls-dev): Debian's libetpan-dev requires it and
# conflicts with the OpenSSL flavour. CURLOPT_CAINFO works; CURLOPT_CAINFO_BLOB and
# CURLOPT_SSL_CTX_FUNCTION do not.
velmora_pkg(curl libcurl)
velmora_pkg(ssl libssl libcrypto)
velmora_pkg(crypt libcrypt)
velmora_pkg(uuid uuid)
velmora_pkg(zip libzip)
velmora_pkg(mhd libmicrohttpd)
velmora_pkg(vips vips)
velmora_pkg(xlsxwriter xlsxwriter)
velmora_pkg(cairo cairo)
velmora_pkg(pango pangocairo pangoft2)
velmora_pkg(gmime gmime-3.0)
velmora_pkg(gtk gtk+-3.0)
velmora_pkg(webkit webkit2gtk-4.1)
velmora_pkg(gio gio-2.0 gio-unix-2.0)

add_library(dep::json INTERFACE IMPORTED)
target_link_libraries(dep::json INTERFACE nlohmann_json::nlohmann_json)

# RapidJSON and kainjow mustache are header-only.
add_library(dep::rapidjson INTERFACE IMPORTED)
add_library(dep::mustache INTERFACE IMPORTED)

# cpp-httplib: Debian ships the header and a compiled library.
find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY NAMES cpp-httplib)
add_library(dep::httplib INTERFACE IMPORTED)
target_include_directories(dep::httplib INTERFACE ${HTTPLIB_INCLUDE_DIR})
# Debian builds the library with OpenSSL, zlib and Brotli; the header must see the same.
target_compile_definitions(dep::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT CPPHTTPLIB_BROTLI_SUPPORT)
if(HTTPLIB_LIBRARY)
  target_link_libraries(dep::httplib INTERFACE ${HTTPLIB_LIBRARY})
endif()
target_link_libraries(dep::httplib INTERFACE dep::ssl Threads::Threads)

# libetpan (IMAP). Its pkg-config file carries Debian's no-PIE linker flags, so the
# library and header are found directly.
find_path(ETPAN_INCLUDE_DIR libetpan/libetpan.h REQUIRED)
find_library(ETPAN_LIBRARY NAMES etpan REQUIRED)
add_library(dep::etpan INTERFACE IMPORTED)
target_include_directories(dep::etpan INTERFACE ${ETPAN_INCLUDE_DIR})
target_link_libraries(dep::etpan INTERFACE ${ETPAN_LIBRARY})
