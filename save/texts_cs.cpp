/*
 * Defines kSaveTexts for the Czech build; a program links one definition.
 */
#include "save/texts.h"

const SaveTexts kSaveTexts = {
    .levelTemplatePrefix = "uroven-",
    .nonexistentTemplate = "neexistujici_sablona",
};
