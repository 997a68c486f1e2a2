#pragma once
// One candidate of a responsive image: an address and the descriptor that
// tells the browser what it offers ("480w": 480 pixels wide, "2x": twice the
// density, "": the default 1x).
//
// A std::vector<ImageCandidate> printed in a srcset or imagesrcset attribute
// becomes the attribute's comma-separated list: each address is checked and
// escaped as an address in src is (an unsafe scheme, or an invalid
// descriptor, turns the candidate into "#unsafe"), and a comma or space in
// an address is percent-encoded so that it cannot split the list. Anywhere
// else the list prints as any list of records does.

#include <boost/describe/class.hpp>
#include <string>

namespace html {

struct ImageCandidate {
  std::string url;
  std::string descriptor;
};
BOOST_DESCRIBE_STRUCT(ImageCandidate, (), (url, descriptor))

}  // namespace html
