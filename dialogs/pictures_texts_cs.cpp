/*
 * Supplies the Czech list title and alignment labels that the pictures form shows.
 */
#include "dialogs/pictures_texts.h"

const PicturesTexts kPicturesTexts = {
    .listTitle = "Obrazky",
    .alignNone = "Zadny obrazek",
    .alignLeft = "Zarovnani vlevo",
    .alignCenter = "Zarovnani na stred",
    .alignRight = "Zarovnani vpravo",
};
