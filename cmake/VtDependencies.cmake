# Every dependency comes from a Debian package; nothing is fetched while configuring.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(SQLiteCpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# The page watches the device pixel ratio with `resolution` media queries in dppx, which WebKit
# answers from 2.38 on (older engines would leave its canvases at the ratio they started with).
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1>=2.38)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# Boost.Asio and Beast: their compile-time choices in one place. Their own (non-template)
# functions are compiled once, in src/boost, instead of in every translation unit that
# includes them. Beast's string_view is Boost's, which converts to and from std::string_view.
add_library(vt_boost_options INTERFACE)
target_compile_definitions(vt_boost_options INTERFACE
  BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT
  BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
target_link_libraries(vt_boost_options INTERFACE Boost::headers Threads::Threads)
add_library(vt_boost_src STATIC
  ${PROJECT_SOURCE_DIR}/src/boost/asio.cpp
  ${PROJECT_SOURCE_DIR}/src/boost/asio_ssl.cpp
  ${PROJECT_SOURCE_DIR}/src/boost/beast.cpp)
target_link_libraries(vt_boost_src PUBLIC vt_boost_options OpenSSL::SSL OpenSSL::Crypto)
add_library(vt_boost INTERFACE)
target_link_libraries(vt_boost INTERFACE vt_boost_options vt_boost_src)
