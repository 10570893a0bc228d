#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a menu shows of a stored title. Page titles can be thousands of characters long; a menu
// item that long makes the whole menu as wide as the screen. The stored title stays whole: only the
// text on screen is shortened, and the item's tooltip carries the rest.
class KVMenuTitle {
public:
    // Room a history or bookmark item's text takes, the ellipsis included, in Latin letters' widths:
    // a wide character (an ideograph, an emoji) counts twice.
    static constexpr size_t menuLength = 50;
    // A tooltip wraps, so it may hold far more; a title the size of a page would still make a
    // tooltip taller than the screen.
    static constexpr size_t tooltipLength = 1000;

    // `title` on one line (every run of blanks, tabs and line breaks becomes one blank) taking at
    // most `length` letters' room: a longer one keeps its first characters and ends in "…". A cut never
    // falls inside a character, nor between a character and the marks or joiners that belong to
    // it. Bytes that are not UTF-8 become U+FFFD, so the toolkit always gets valid text.
    static std::string shortened(std::string_view title, size_t length = menuLength);
    // Whether `shortened` leaves out part of the title, so that the item needs its tooltip.
    static bool isShortened(std::string_view title, size_t length = menuLength);
};
