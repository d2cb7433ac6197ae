#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <string>

// The operating system as the export headers show it: system name, release and version, joined by two
// blanks. False (line unchanged) when the system cannot tell.
PVX26TOOLS_API bool ZRGetOSLine(std::string& line);
