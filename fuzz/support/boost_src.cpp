// Boost's compiled libraries, built header-only with this build's standard library.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
