// Carving balanced JSON objects out of text that also holds anything else.
//
// From each "{" the text is read for at most `window` characters (code
// points, the brace included) with a depth counter, a string flag and an
// escape flag; braces inside strings do not count and square brackets are
// not counted at all. When the depth returns to 0 the stretch from the
// brace to the closing brace is a candidate and reading goes on after it,
// so objects nested in a candidate are never handed out on their own. When
// the window ends first, reading goes on at the next character.
//
// Reading from every brace anew would cost the window for each of them; a
// text full of unmatched braces would take hours. The carver instead runs
// the string-and-escape reading once for a stretch and shares it between
// every brace that reading sees outside a string: from such a brace a fresh
// reading would go through the same states, so its closing brace is the one
// that brings the shared depth back below it. Braces that one reading sees
// inside a string get a reading of their own, which joins the others as
// soon as both are in the same state. Work stays near linear in the text.
//
// Not thread-safe; one Carver per text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tavelin::postman {

inline constexpr size_t kCarveWindow = 50000;

// Calls `on_candidate` with every candidate of `text` (valid UTF-8), in
// order of position.
void carve(std::string_view text, const std::function<void(std::string_view)>& on_candidate,
           size_t window = kCarveWindow);

// The same, for the braces before byte `stop` only: the candidates carve()
// hands out that start before `stop` (the last may end after it). Reading
// from a later start is reading the text after it, so stretches of one
// text can be carved side by side and joined where the readings meet.
void carve_until(std::string_view text, size_t stop, const std::function<void(std::string_view)>& on_candidate,
                 size_t window = kCarveWindow);

}  // namespace tavelin::postman
