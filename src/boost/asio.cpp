// Boost.Asio's own functions, compiled once for the whole program (BOOST_ASIO_SEPARATE_COMPILATION):
// every other translation unit sees only their declarations.
#include <boost/asio/impl/src.hpp>
