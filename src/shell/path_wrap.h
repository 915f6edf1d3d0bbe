// The display form of a chosen path on a label: the path's parts joined by "/", with a line
// break before a part when the running count (each part's length in characters plus one)
// exceeds 50; the count then restarts with that part. A file's path loses the final "/", a
// directory's keeps it.
#pragma once

#include <string>

namespace qs {

std::string wrapPath(const std::string& path, bool isDirectory = false);

// What a path label shows of `text`. X draws no label wider or taller than 32767 pixels, and a
// stored path may be far longer than any file system allows: a line of more than 400
// characters keeps its first 200 and last 199 around "…" (400 tabs, the widest characters of
// the label font at 72 pixels, stay inside), and after 99 lines one "…" line stands for the
// rest. Every text within both limits, so every real path's form, is returned unchanged.
std::string fitToLabel(const std::string& text);

}  // namespace qs
