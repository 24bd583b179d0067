// Boost.URL's compiled part, built from its headers: MinGW has no Boost library.
#include <boost/url/src.hpp>
