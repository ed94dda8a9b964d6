# Every library comes from Debian's packages (tools/bootstrap.sh installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread system chrono)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The main loop of every process, with or without a display (only sdk/src/linux and the test support use it).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
# HTTP through libcurl's easy interface (Debian's OpenSSL build); only the HTTP request sources include it.
find_package(CURL REQUIRED)

if(QVD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QVD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# Boost.Filesystem v3 is the path type of the whole program; keep deprecated names out.
add_compile_definitions(BOOST_FILESYSTEM_NO_DEPRECATED BOOST_BIND_GLOBAL_PLACEHOLDERS)
