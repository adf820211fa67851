/*
 * Defines kSaveTexts for the English build; a program links one definition.
 */
#include "save/texts.h"

const SaveTexts kSaveTexts = {
    .levelTemplatePrefix = "level-",
    .nonexistentTemplate = "nonexistent_template",
};
