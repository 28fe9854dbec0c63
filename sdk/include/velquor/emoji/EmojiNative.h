#pragma once

// The emoji catalogue with 16-bit strings and no Qt types, for code that
// works without Qt (the account classifier).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace velquor::Emoji::native
{

// Picker sections; 0 stands for no section.
enum Section : int
{
    None = 0,
    People = 1,
    Nature = 2,
    Food = 3,
    Activity = 4,
    Travel = 5,
    Objects = 6,
    Symbols = 7,
};

// One entry of the table. Entries never move once built.
struct One
{
    std::u16string text;
    std::uint16_t column;
    std::uint16_t row;
    bool postfixed;
    bool colorable;
    const One* base; // the base emoji of a skin-tone variant, else null
};

// Set once the table is complete.
extern std::atomic<bool> isInitialized;

// Builds the table once; safe to call from several threads.
void Init();

// The entry at a table index; null outside the built table.
const One* ByIndex(int index);

// Base emoji of a section, in table order. They build the table first.
int GetSectionCount(Section section);
std::vector<const One*> GetSection(Section section);

// The longest table emoji at begin (one U+FE0F accepted after every code
// unit) or null; its length in code units goes to *length when not null.
const One* Find(const char16_t* begin, const char16_t* end, int* length);

// The emoji that an ASCII emoticon at begin stands for, or null.
const One* FindReplace(const char16_t* begin, const char16_t* end, int* length);

// The emoji of a UTF-8 text in order, each as its table text in UTF-8.
// Throws std::runtime_error before Init.
std::vector<std::string> splitEmoji(const std::string& utf8);

} // namespace velquor::Emoji::native
