// Turning the OCR engine's raw text into chat messages: runs of blank lines are collapsed, a
// ";" misread for the colon after a speaker's name is repaired, and wrapped lines are joined
// back into one message per line. Plain string work, safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace qs::recognition {

// The marker that stands in for a collapsed group of line breaks (U+0BEA).
inline constexpr const char* kLineBreakMarker = "\xE0\xAF\xAA";

// Each group of 5, then 4, 3 and 2 line breaks in a row becomes the marker, and every marker
// (including one the engine produced itself) becomes a single line break.
std::string collapseLineBreaks(std::string text);

// Splits at every "\n"; a trailing "\n" gives an empty last line.
std::vector<std::string> splitLines(const std::string& text);

// A ";" within a line's first three words is taken for a misread ":" and the line's first ";"
// becomes ":". Changes `lines` in place and returns it.
std::vector<std::string>& checkColons(std::vector<std::string>& lines);

// Each line holding ":" starts a new message (a piece beginning with "\n"); other lines are
// appended to the current one. Every line is followed by one space.
std::vector<std::string> setLines(const std::vector<std::string>& lines);

// Latin and Cyrillic letters drawn alike by the game's font (А/A, В/B, Е/E, К/K, М/M, Н/H, О/O,
// Р/P, С/C, Т/T, Х/X, а/a, е/e, о/o, р/p, с/c, у/y, х/x) are put in one script per word: the
// script of the word's other letters (the one with more of them), or, for a word of look-alikes
// only, the script of its line's other letters. Digits and signs are no letters and end a word.
// Lines are split at "\n"; everything else stays as it is.
std::string oneScriptPerWord(const std::string& text);

// The whole repair of a recognised text: collapse, split, checkColons, setLines, joined, and
// one script per word.
std::string chatFromRecognised(const std::string& text);

}  // namespace qs::recognition
