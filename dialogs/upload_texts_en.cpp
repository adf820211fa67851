/*
 * Names the upload destinations in English; PrintForm shows each only with its right.
 */
#include "dialogs/upload_texts.h"

const UploadTexts kUploadTexts = {
    .abstract = "Abstract",
    .mainText = "The main text area",
    .components = "Other components",
};
