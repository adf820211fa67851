/*
 * Defines the Czech labels of the preferences dialog; a program can link only one definition of
 * kPreferencesTexts.
 */
#include "dialogs/preferences_texts.h"

const PreferencesTexts kPreferencesTexts = {
    .hideAbstract = "Zobrazovat textove pole abstraktu",
    .longToolbar = "Zobrazovat dlouhy toolbar",
    .longHead = "Zobrazovat dlouhou hlavicku pracovni plochy",
    .abstractRow = "Rozmery textove plochy abstraktu",
    .contentRow = "Rozmery hlavni textove plochy",
};
