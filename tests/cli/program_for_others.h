#pragma once

#include <string>

namespace sembrik::test {

// The built program, copied where any user may run it: the build folder can lie where only its
// owner may enter, as a checkout in a home folder of mode 700 does. Made on first use, removed
// when the tests end.
const std::string& programForOtherUsers();

}  // namespace sembrik::test
