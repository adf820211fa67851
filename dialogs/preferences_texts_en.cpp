/*
 * Defines the English preferences labels under the same symbol as the Czech table, so the linked
 * file picks the language.
 */
#include "dialogs/preferences_texts.h"

const PreferencesTexts kPreferencesTexts = {
    .hideAbstract = "Display the abstact text field",
    .longToolbar = "Display full  toolbar",
    .longHead = "Display full workspace headings",
    .abstractRow = "Dimensions of the abstract text area",
    .contentRow = "Dimensions of the main text area",
};
