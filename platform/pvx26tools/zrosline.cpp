/*
 * Joins uname's system name, release and version into one line.
 */
#include "pvx26tools/zrosline.h"

#include <sys/utsname.h>

bool ZRGetOSLine(std::string& line) {
    struct utsname names {};
    // Failure leaves line untouched.
    if (uname(&names) != 0) return false;
    line = std::string(names.sysname) + "  " + names.release + "  " + names.version;
    return true;
}
