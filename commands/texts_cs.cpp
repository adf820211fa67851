#include "commands/texts.h"

// Windows-1250: 0x9A s caron, 0x9E z caron, 0xE8 c caron, 0xE9 e acute,
// 0xED i acute. The literals are split after each escape so that a
// following hex letter is not taken into it.
const CommandTexts kCommandTexts = {
    .copyPrefix = "kopie-",
    .refusalLarge = "Vlastnosti Va\x9A" "eho prohl\xED\x9E" "e\xE8" "e nejsou dostate\xE8n\xE9"
                    " pro aktivovaci aplikace",
    .refusalSmall = "Je nutno pou\x9E\xEDt  Netscape Navigator od verze 3 nebo MSIE od verze 4",
};
