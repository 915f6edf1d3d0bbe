// The display form of a chosen path on a label: the path's parts joined by "/", with a line
// break before a part when the running count (each part's length in characters plus one)
// exceeds 50; the count then restarts with that part. A file's path loses the final "/", a
// directory's keeps it.
#pragma once

#include <string>

namespace qs {

std::string wrapPath(const std::string& path, bool isDirectory = false);

}  // namespace qs
