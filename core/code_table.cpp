#include "core/cgi.h"

// Replacement of byte 0x80 + i: ASCII look-alikes of the Windows-1250 high
// half. 0xAA has no look-alike and stays itself.
const unsigned char TransliterationTable[128] = {
    // 0x80
    '_', '_', ',', '_', '"', '.', '#', '#', '_', '%', 'S', '<', 'S', 'T', 'Z', 'Z',
    // 0x90
    '_', '\'', '\'', '"', '"', '.', '-', '-', '_', '-', 's', '>', 's', 't', 'z', 'z',
    // 0xA0
    '_', '^', '^', 'L', '#', 'A', '_', '$', '\'', '@', 0xAA, '<', '-', '-', '@', 'Z',
    // 0xB0
    '\'', '+', ',', 'l', '\'', 'm', 'P', '.', ',', 'a', 's', '>', 'L', '"', 'l', 'z',
    // 0xC0
    'R', 'A', 'A', 'A', 'A', 'L', 'C', 'C', 'C', 'E', 'E', 'E', 'E', 'I', 'I', 'D',
    // 0xD0
    'D', 'N', 'N', 'O', 'O', 'O', 'O', 'x', 'R', 'U', 'U', 'U', 'U', 'Y', 'T', 's',
    // 0xE0
    'r', 'a', 'a', 'a', 'a', 'l', 'c', 'c', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'd',
    // 0xF0
    'd', 'n', 'n', 'o', 'o', 'o', 'o', '-', 'r', 'u', 'u', 'u', 'u', 'y', 't', '_',
};

// Constant-initialized, so it is in force before any other initializer runs.
const unsigned char* CurrentCodeTable = TransliterationTable;

void ConvertHighBytes(std::string& text, const unsigned char* table) {
    if (table == nullptr) table = CurrentCodeTable;
    if (table == nullptr) return;
    for (char& ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0) break;
        if (c >= 0x80) ch = static_cast<char>(table[c - 0x80]);
    }
}
