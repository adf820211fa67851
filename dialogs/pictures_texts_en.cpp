/*
 * Supplies the English pictures texts; PrintForm does not escape alignment labels, so they may
 * hold entities.
 */
#include "dialogs/pictures_texts.h"

const PicturesTexts kPicturesTexts = {
    .listTitle = "Cliparts",
    .alignNone = "No clipart",
    .alignLeft = "Align&nbsp;to&nbsp;left",
    .alignCenter = "Center",
    .alignRight = "Align&nbsp;to&nbsp;right",
};
