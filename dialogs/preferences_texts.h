#pragma once
// Texts of preferences that differ between the language builds.

struct PreferencesTexts {
    const char* hideAbstract;  // HIDE_ABSTRACT
    const char* longToolbar;   // LONG_TOOLBAR
    const char* longHead;      // LONG_HEAD
    const char* abstractRow;   // ABSTRACT_WIDTH x ABSTRACT_HEIGHT
    const char* contentRow;    // CONTENT_WIDTH x CONTENT_HEIGHT
};

extern const PreferencesTexts kPreferencesTexts;
