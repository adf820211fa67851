#include "commands/texts.h"

// The refusal stays Czech in this build too, spelt without diacritics.
const CommandTexts kCommandTexts = {
    .copyPrefix = "copy-",
    .refusalLarge = "Vlastnosti Vaseho prohlizece nejsou dostatecne pro aktivovaci aplikace",
    .refusalSmall = "Je nutno pouzit  Netscape Navigator od verze 3 nebo MSIE od verze 4",
};
