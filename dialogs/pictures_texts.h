#pragma once
// Texts of the pictures dialog that differ between the language builds.

struct PicturesTexts {
    const char* listTitle;    // column title of the picture list
    const char* alignNone;    // PICTUREALIGN option "" (no picture)
    const char* alignLeft;    // option LEFT
    const char* alignCenter;  // option CENTER
    const char* alignRight;   // option RIGHT
};

extern const PicturesTexts kPicturesTexts;
