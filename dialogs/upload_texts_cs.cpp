/*
 * Names the upload destinations in Czech for the radio buttons of PrintForm.
 */
#include "dialogs/upload_texts.h"

const UploadTexts kUploadTexts = {
    .abstract = "Abstrakt",
    .mainText = "Hlavni textova plocha",
    .components = "Ostatni komponenty",
};
