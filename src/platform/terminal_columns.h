// How many terminal columns UTF-8 text takes: East Asian wide and fullwidth
// characters take two, every other character one. A line that fills the
// terminal's last column wraps, and each redraw of a progress line would
// then leave a row behind, so the lines are measured in columns, not in
// characters or bytes.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The columns `text` takes (bytes that are not UTF-8 count one each).
std::size_t TerminalColumns(const std::string& text);

// The longest start of `text` that takes at most `columns` columns, never
// cut inside a character.
std::string FirstColumns(const std::string& text, std::size_t columns);

// `text` fitted into `columns` columns: as it is when it fits, else its
// start and "…" (one column), together at most `columns` wide.
std::string ShortenedToColumns(const std::string& text, std::size_t columns);

}  // namespace platform
