// Small text operations shared by the program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kitspan {

// A hash for maps keyed by text that are searched by any text (with
// std::equal_to<>), without a string made for each search.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The n-th word (counted from 1) of text split at delimiter; empty when the
// text has fewer words or n is below 1. Every delimiter separates, so a run of
// two delimiters holds an empty word: Word("a  b", 2, " ") is "".
// REQUIRES: !delimiter.empty()
std::string Word(std::string_view text, int n, std::string_view delimiter);

// Upper- and lower-cased copies; only ASCII letters change, other bytes
// (UTF-8 sequences included) stay as they are.
std::string ToUpperAscii(std::string_view text);
std::string ToLowerAscii(std::string_view text);

// Text with blanks removed at both ends (spaces only, as the program's
// trimming of command lines and descriptions does).
std::string TrimSpaces(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);

// Lengths and cuts in characters, as Sage counts a field's length: a UTF-8
// sequence is one character and is never split.
size_t CharacterCount(std::string_view text);
std::string LeftCharacters(std::string_view text, size_t count);
// The text followed by spaces up to `width` characters; longer texts as they are.
std::string PadRight(std::string_view text, size_t width);

// The bytes as lower-case hexadecimal digits, two per byte: "A\n" is "410a".
std::string HexText(std::string_view bytes);

// The text with every byte that is not part of a well-formed UTF-8 sequence
// written as \xHH, so that a message can show bad input without passing
// the bad bytes on.
std::string EscapeInvalidUtf8(std::string_view text);

}  // namespace kitspan
